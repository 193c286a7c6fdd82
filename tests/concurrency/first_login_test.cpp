// The first login of a token and the PIN's bytes, with other processes and
// other users at the same token.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/concurrency/sharing_fixture.h"

namespace zudtest {
namespace {

using FirstLoginTest = SharingTest;

// Of two processes logging in first with different PINs at the same moment,
// one sets the PIN and the other is checked against it.
TEST_F(FirstLoginTest, OfTwoProcessesOneSetsThePin) {
  makeToken([](TokenBuilder&) {});
  const std::string tokauth = tokenDir("t") + "/tokauth";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ::unlink(tokauth.c_str());
    ::unlink(home_.file("gate").c_str());
    auto firstLogin = [&](const std::string& pin) {
      return startChild([this, pin] {
        CK_SESSION_HANDLE h = 0;
        if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) return 4;
        waitAtGate();
        return exitCodeOf(login(h, pin));
      });
    };
    pid_t a = firstLogin("1111");
    pid_t b = firstLogin("2222");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    openGate();
    std::vector<int> results{waitChild(a), waitChild(b)};
    std::sort(results.begin(), results.end());
    EXPECT_EQ((std::vector<int>{0, 1}), results) << "0: logged in, 1: CKR_PIN_INCORRECT";
    // The token has one PIN, the winner's.
    CK_SESSION_HANDLE h = openSession(200);
    int opened = (login(h, "1111") == CKR_OK) + (login(h, "2222") == CKR_OK);
    p11()->C_Logout(h);
    p11()->C_CloseSession(h);
    EXPECT_EQ(1, opened);
  }
}

// Another user's "tokauth" that this user cannot read is an error, never a
// token without a PIN whose "tokauth" could be made afresh.
TEST_F(FirstLoginTest, UnreadableTokauthIsNeverReplaced) {
  makeToken([](TokenBuilder&) {});
  const std::string tokauth = tokenDir("t") + "/tokauth";
  writeFile(tokauth, encryptedKeyPem(testKey(2), "1234"));
  ::chmod(tokauth.c_str(), 0600);
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(tokenDir("t").c_str(), 0777);  // the other user may write the token
  const std::string before = readFile(tokauth);
  std::string failure = asUnprivileged([this]() -> std::string {
    p11()->C_Finalize(nullptr);
    CK_SLOT_ID ids[4];
    CK_ULONG count = 4;
    if (p11()->C_Initialize(nullptr) != CKR_OK || p11()->C_GetSlotList(CK_TRUE, ids, &count) != CKR_OK) {
      return "the module does not start";
    }
    CK_SESSION_HANDLE h = 0;
    if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) {
      return "no session";
    }
    CK_RV rv = login(h, "5678");
    return rv == CKR_DEVICE_ERROR ? "" : std::string("C_Login returned ") + zud::ckrName(rv);
  });
  ::chmod(tokenDir("t").c_str(), 0755);
  EXPECT_EQ("", failure);
  EXPECT_EQ(before, readFile(tokauth));
}

// A PIN holding a zero byte would encrypt under its bytes before the zero
// only: it is refused, after the length checks.
TEST_F(FirstLoginTest, PinWithZeroByteIsInvalid) {
  makeToken([](TokenBuilder&) {});
  CK_SESSION_HANDLE h = openSession(200);
  EXPECT_RV(CKR_PIN_LEN_RANGE, login(h, ""));
  EXPECT_RV(CKR_PIN_INVALID, login(h, std::string("12\0" "34", 5)));
  EXPECT_RV(CKR_PIN_INVALID, login(h, std::string("\0" "1234", 5)));
  EXPECT_FALSE(fileExists(tokenDir("t") + "/tokauth"));
  ASSERT_RV(CKR_OK, login(h, "1234"));

  struct Case {
    std::string oldPin, newPin;
    CK_RV expected;
  } cases[] = {
      {"1234", std::string("\0" "567", 4), CKR_PIN_INVALID},
      {"1234", std::string("5678\0", 5), CKR_PIN_INVALID},
      {std::string("1234\0", 5), "5678", CKR_PIN_INVALID},
      {"1234", std::string("\0" "56", 3), CKR_PIN_LEN_RANGE},  // the length is checked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldPin + "/" + c.newPin);
    EXPECT_RV(c.expected, setPin(h, c.oldPin, c.newPin));
  }
  // Nothing changed: the PIN is still 1234.
  p11()->C_Logout(h);
  EXPECT_RV(CKR_PIN_INCORRECT, login(h, "5678"));
  EXPECT_RV(CKR_OK, login(h, "1234"));
}

}  // namespace
}  // namespace zudtest
