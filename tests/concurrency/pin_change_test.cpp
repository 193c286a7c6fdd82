// C_SetPIN over a token that other processes use: every key of the token
// moves to the new PIN, and no process writes a key under the old one.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/concurrency/sharing_fixture.h"

namespace zudtest {
namespace {

class PinChangeTest : public SharingTest {
 protected:
  // A token whose key and authentication object are under "1234".
  void makeKeyToken() {
    makeToken([](TokenBuilder& t) {
      t.addPrivateKey(testKey(0), "1234", "zero");
      writeFile(t.directory() + "/tokauth", encryptedKeyPem(testKey(2), "1234"));
    });
  }
  // As a new process: the result of C_Login with `pin`.
  int loginInNewProcess(const std::string& pin) {
    return inChild([this, pin] {
      CK_SESSION_HANDLE h = 0;
      if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) return 4;
      return exitCodeOf(login(h, pin));
    });
  }
  // As a new process logged in with "1234": the result of `work` on its
  // session (4 and 5 when the session or the login fails).
  int loggedInChild(const std::function<CK_RV(CK_SESSION_HANDLE)>& work) {
    return inChild([this, work] {
      CK_SESSION_HANDLE c = 0;
      if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &c) != CKR_OK) return 4;
      if (login(c, "1234") != CKR_OK) return 5;
      return exitCodeOf(work(c));
    });
  }
  std::size_t privateKeyEntries() {
    std::string text = readFile(tokenDir("t") + "/private.key.index");
    std::size_t n = 0;
    for (std::size_t at = text.find("type=5"); at != std::string::npos; at = text.find("type=5", at + 1)) ++n;
    return n;
  }
};

// A key that another process created after this one loaded the token is
// re-encrypted too: afterwards the new PIN opens the whole token.
TEST_F(PinChangeTest, ReachesKeysThatAnotherProcessCreated) {
  makeKeyToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_EQ(0, loggedInChild([this](CK_SESSION_HANDLE c) { return generateKeyPair(c); }));
  ASSERT_EQ(2u, privateKeyEntries());
  ASSERT_RV(CKR_OK, setPin(h, "1234", "5678"));
  EXPECT_EQ(0, loginInNewProcess("5678"));
  EXPECT_EQ(1, loginInNewProcess("1234"));
}

// A process that logged in before another one changed the PIN writes no
// key under the old PIN: its next private-key write answers
// CKR_USER_NOT_LOGGED_IN, and a new login with the new PIN works again.
TEST_F(PinChangeTest, StalePinIsRefusedAtTheNextKeyWrite) {
  makeKeyToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_EQ(0, loggedInChild([this](CK_SESSION_HANDLE c) { return setPin(c, "1234", "5678"); }));
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, generateKeyPair(h));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(h));
  EXPECT_EQ(1u, privateKeyEntries());
  EXPECT_RV(CKR_OK, login(h, "5678"));
  EXPECT_RV(CKR_OK, generateKeyPair(h));
  EXPECT_EQ(0, loginInNewProcess("5678"));
}

// One process keeps creating key pairs while another changes the PIN: every
// key that made it into the token opens under the new PIN.
TEST_F(PinChangeTest, RacingKeyCreationEndsUnderTheNewPin) {
  makeKeyToken();
  pid_t creator = startChild([this] {
    CK_SESSION_HANDLE c = 0;
    if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &c) != CKR_OK) return 4;
    if (login(c, "1234") != CKR_OK) return 5;
    for (int i = 0; i < 60; ++i) {
      CK_RV rv = generateKeyPair(c);
      if (rv != CKR_OK) return exitCodeOf(rv);
    }
    return 6;  // the change never reached it
  });
  while (privateKeyEntries() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_RV(CKR_OK, setPin(h, "1234", "5678"));
  EXPECT_EQ(2, waitChild(creator)) << "the creator's next key write is refused";
  EXPECT_EQ(0, loginInNewProcess("5678"));
}

}  // namespace
}  // namespace zudtest
