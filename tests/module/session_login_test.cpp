// Sessions, login, logout and PIN change as an application sees them.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/support/rsa_check.h"
#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {
namespace {

class SessionLoginTest : public StoreTest {
 protected:
  // One token, laid out by `build`, listed as slot 200.
  template <class Build>
  void makeToken(Build&& build) {
    {
      TokenBuilder token(tokenDir("t"));
      build(token);
    }
    configure({{"T", tokenDir("t")}});
    ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  }
  void makeEmptyToken() {
    makeToken([](TokenBuilder&) {});
  }
  // A token whose two private keys and authentication object are under "1234".
  void makeTwoKeyToken(EVP_PKEY* k0, EVP_PKEY* k1) {
    makeToken([&](TokenBuilder& t) {
      t.addPrivateKey(k0, "1234", "zero");
      t.addPrivateKey(k1, "1234", "one");
      writeFile(t.directory() + "/tokauth", encryptedKeyPem(testKey(2), "1234"));
    });
  }
  CK_RV setPin(CK_SESSION_HANDLE h, std::string oldPin, std::string newPin) {
    return p11()->C_SetPIN(h, reinterpret_cast<CK_UTF8CHAR_PTR>(&oldPin[0]), oldPin.size(),
                           reinterpret_cast<CK_UTF8CHAR_PTR>(&newPin[0]), newPin.size());
  }
  // Finalizes and starts again, so nothing cached is used.
  void restart() {
    ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
    ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  }
};

TEST_F(SessionLoginTest, SessionTableHolds129Sessions) {
  makeEmptyToken();
  for (CK_SESSION_HANDLE expected = 100; expected <= 228; ++expected) {
    ASSERT_EQ(expected, openSession(200, CKF_SERIAL_SESSION));
  }
  CK_SESSION_HANDLE h = 0;
  EXPECT_RV(CKR_SESSION_COUNT, p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h));
  ASSERT_RV(CKR_OK, p11()->C_CloseSession(150));
  EXPECT_EQ(150u, openSession(200));
  EXPECT_RV(CKR_OK, p11()->C_CloseAllSessions(200));
  CK_SESSION_INFO info;
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetSessionInfo(100, &info));
  EXPECT_EQ(100u, openSession(200));
}

TEST_F(SessionLoginTest, OpeningChecksItsArguments) {
  EXPECT_RV(CKR_OK, p11()->C_CloseAllSessions(200));  // before C_Initialize: no sessions
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
  CK_SESSION_HANDLE h = 0;
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h));
  makeEmptyToken();
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_OpenSession(201, CKF_SERIAL_SESSION, nullptr, nullptr, &h));
  EXPECT_RV(CKR_SESSION_PARALLEL_NOT_SUPPORTED, p11()->C_OpenSession(200, 0, nullptr, nullptr, &h));
  EXPECT_EQ(100u, openSession(200));  // the refused session was not kept

  CK_SESSION_INFO info{};
  ASSERT_RV(CKR_OK, p11()->C_GetSessionInfo(100, &info));
  EXPECT_EQ(200u, info.slotID);
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, info.state);
  EXPECT_EQ(CKF_SERIAL_SESSION | CKF_RW_SESSION, info.flags);
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetSessionInfo(100, nullptr));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_CloseSession(101));
}

TEST_F(SessionLoginTest, FirstLoginSetsThePinOfAnEmptyToken) {
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  mode_t old = ::umask(0);
  CK_RV rv = login(h, "1234");
  ::umask(old);
  ASSERT_RV(CKR_OK, rv);
  struct stat st;
  ASSERT_EQ(0, ::stat((tokenDir("t") + "/tokauth").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(0u, readFile(tokenDir("t") + "/tokauth").find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                                           "DEK-Info: DES-CBC,"));
  EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(h));
  EXPECT_NE(std::string::npos, log().find("\tuser pin is **** len is 4\n"));
  EXPECT_EQ(std::string::npos, log().find("1234"));

  ASSERT_RV(CKR_OK, p11()->C_Logout(h));
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11()->C_Logout(h));
  EXPECT_RV(CKR_PIN_INCORRECT, login(h, "4321"));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(h));
  EXPECT_RV(CKR_PIN_LEN_RANGE, login(h, std::string(64, '1')));
  EXPECT_RV(CKR_USER_TYPE_INVALID, login(h, "1234", 7));
  EXPECT_RV(CKR_OK, login(h, "1234"));
}

// The first login sets the token's PIN, so it takes only the lengths the
// token advertises (4 to 8); an empty PIN could never open the file either.
TEST_F(SessionLoginTest, FirstLoginSetsOnlyAPinOfTheAdvertisedLength) {
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  EXPECT_RV(CKR_PIN_LEN_RANGE, p11()->C_Login(h, CKU_USER, nullptr, 0));
  for (const std::string& pin :
       {std::string("12"), std::string("123"), std::string("123456789"), std::string(18, '7')}) {
    SCOPED_TRACE("a PIN of " + std::to_string(pin.size()));
    EXPECT_RV(CKR_PIN_LEN_RANGE, login(h, pin));
    EXPECT_FALSE(fileExists(tokenDir("t") + "/tokauth"));
    EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(h));
  }
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Login(h, CKU_USER, nullptr, 4));
  EXPECT_RV(CKR_OK, login(h, "12345678"));
}

// A PIN set before the lengths were enforced still logs in.
TEST_F(SessionLoginTest, AnExistingPinOfAnyLengthStillLogsIn) {
  for (const std::string& pin : {std::string("12"), std::string("123456789012")}) {
    SCOPED_TRACE("a PIN of " + std::to_string(pin.size()));
    if (p11()->C_Finalize(nullptr) == CKR_OK) std::filesystem::remove_all(tokenDir("t"));
    makeToken([&](TokenBuilder& t) { writeFile(t.directory() + "/tokauth", encryptedKeyPem(testKey(2), pin)); });
    CK_SESSION_HANDLE h = openSession(200);
    EXPECT_RV(CKR_PIN_INCORRECT, login(h, "1234"));
    EXPECT_RV(CKR_OK, login(h, pin));
  }
}

TEST_F(SessionLoginTest, LoginAndLogoutReachEverySessionOfTheSlot) {
  makeEmptyToken();
  CK_SESSION_HANDLE ro = openSession(200, CKF_SERIAL_SESSION);
  CK_SESSION_HANDLE rw = openSession(200);
  ASSERT_RV(CKR_OK, login(rw, "1234"));
  EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(ro));
  EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(rw));

  CK_SESSION_HANDLE later = openSession(200);
  EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(later));
  EXPECT_RV(CKR_PIN_INCORRECT, login(later, "9999"));  // the PIN is checked first
  EXPECT_RV(CKR_USER_ALREADY_LOGGED_IN, login(later, "1234"));

  ASSERT_RV(CKR_OK, p11()->C_Logout(ro));
  EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(ro));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(rw));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(later));

  // The login lives in the sessions: once they are closed, it is gone.
  ASSERT_RV(CKR_OK, login(rw, "1234"));
  ASSERT_RV(CKR_OK, p11()->C_CloseAllSessions(200));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(openSession(200)));
}

TEST_F(SessionLoginTest, SecurityOfficerExcludesOtherSessions) {
  makeEmptyToken();
  CK_SESSION_HANDLE a = openSession(200);
  CK_SESSION_HANDLE b = openSession(200);
  EXPECT_RV(CKR_SESSION_READ_ONLY_EXISTS, login(a, "1234", CKU_SO));
  ASSERT_RV(CKR_OK, p11()->C_CloseSession(b));
  ASSERT_RV(CKR_OK, login(a, "1234", CKU_SO));
  EXPECT_EQ(CKS_RW_SO_FUNCTIONS, state(a));
  CK_SESSION_HANDLE h = 0;
  EXPECT_RV(CKR_SESSION_READ_WRITE_SO_EXISTS, p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h));
  EXPECT_RV(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, login(a, "1234"));
  ASSERT_RV(CKR_OK, p11()->C_Logout(a));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(a));
}

TEST_F(SessionLoginTest, SetPinChecksLengthAndSession) {
  makeEmptyToken();
  CK_SESSION_HANDLE ro = openSession(200, CKF_SERIAL_SESSION);
  CK_SESSION_HANDLE rw = openSession(200);
  EXPECT_RV(CKR_SESSION_READ_ONLY, setPin(rw, "1234", "5678"));  // not logged in
  ASSERT_RV(CKR_OK, login(rw, "1234"));
  EXPECT_RV(CKR_PIN_LEN_RANGE, setPin(rw, "1234", "567"));
  EXPECT_RV(CKR_PIN_LEN_RANGE, setPin(rw, "1234", "567890123"));
  EXPECT_RV(CKR_SESSION_READ_ONLY, setPin(ro, "1234", "5678"));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_SetPIN(rw, nullptr, 0, nullptr, 0));
  EXPECT_RV(CKR_PIN_INCORRECT, setPin(rw, "9999", "5678"));
  EXPECT_RV(CKR_OK, setPin(rw, "1234", "5678"));
}

// Both the authentication object and every key move to the new PIN; the
// old one opens nothing afterwards.
TEST_F(SessionLoginTest, SetPinRewritesTokauthAndEveryKey) {
  EVP_PKEY* k0 = testKey(0);
  EVP_PKEY* k1 = testKey(1);
  makeTwoKeyToken(k0, k1);
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_RV(CKR_OK, setPin(h, "1234", "56789"));
  struct stat st;
  ASSERT_EQ(0, ::stat((tokenDir("t") + "/" + mnemonicOfKey(k0) + ".key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  restart();
  h = openSession(200);
  EXPECT_RV(CKR_PIN_INCORRECT, login(h, "1234"));
  EXPECT_RV(CKR_OK, login(h, "56789"));
  for (const std::string& name : {mnemonicOfKey(k0) + ".key", mnemonicOfKey(k1) + ".key", std::string("tokauth")}) {
    SCOPED_TRACE(name);
    std::string command = "openssl rsa -provider legacy -provider default -noout -passin pass:56789 -in '" +
                          tokenDir("t") + "/" + name + "' 2>/dev/null";
    EXPECT_EQ(0, std::system(command.c_str()));
  }
  // No staged file is left behind (the token's lock file stays).
  for (const auto& entry : std::filesystem::directory_iterator(tokenDir("t"))) {
    if (entry.path().filename() == ".zudP11.lock") continue;
    EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
  }
}

// A key that does not open with the old PIN stops the change before any
// file is replaced.
TEST_F(SessionLoginTest, SetPinThatFailsPartWayChangesNoFile) {
  EVP_PKEY* k0 = testKey(0);
  EVP_PKEY* k1 = testKey(1);
  makeTwoKeyToken(k0, k1);
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  // Another writer re-encrypts one key under a PIN of its own.
  writeFile(tokenDir("t") + "/" + mnemonicOfKey(k0) + ".key", encryptedKeyPem(k0, "other"));
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(tokenDir("t"))) {
    before[entry.path().string()] = readFile(entry.path().string());
  }
  EXPECT_RV(CKR_PIN_INCORRECT, setPin(h, "1234", "5678"));
  std::map<std::string, std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(tokenDir("t"))) {
    if (entry.path().filename() != ".zudP11.lock") after[entry.path().string()] = readFile(entry.path().string());
  }
  EXPECT_EQ(before, after);
}

TEST_F(SessionLoginTest, KeysCheckThePinWhenThereIsNoTokauth) {
  makeToken([](TokenBuilder& t) { t.addPrivateKey(testKey(0), "1234", "zero"); });
  CK_SESSION_HANDLE h = openSession(200);
  EXPECT_RV(CKR_PIN_INCORRECT, login(h, "4321"));
  EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(h));
  EXPECT_RV(CKR_OK, login(h, "1234"));
  EXPECT_FALSE(fileExists(tokenDir("t") + "/tokauth"));  // a token with keys needs none
}

TEST_F(SessionLoginTest, FinalizeClosesEverySession) {
  makeEmptyToken();
  openSession(200);
  openSession(200);
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  // The log tells the closing as it did when finalisation called the entry
  // points themselves.
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find("Running C_Finalize ...\n\n\nRunning C_CloseAllSessions ...\n\n"
                                         "\nRunning C_Logout ...\n\n\tC_Logout(100) returns CKR_USER_NOT_LOGGED_IN\n"
                                         "\nRunning C_CloseSession ...\n\n\tC_CloseSession(100) returns CKR_OK\n"
                                         "\nRunning C_Logout ...\n\n\tC_Logout(101) returns CKR_USER_NOT_LOGGED_IN\n"
                                         "\nRunning C_CloseSession ...\n\n\tC_CloseSession(101) returns CKR_OK\n"
                                         "\tC_CloseAllSessions(200) returns CKR_OK\n"))
      << text;
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  EXPECT_EQ(100u, openSession(200));
}

// Two tokens may hold objects of the same name: the same key pair, or, as
// here, different keys whose files carry one name. Each token signs with
// its own key, whatever the other's login or logout did.
TEST_F(SessionLoginTest, TokensKeepTheirOwnKeysOfTheSameName) {
  EVP_PKEY* const keys[2] = {testKey(0), testKey(1)};
  const std::string name = mnemonicOfKey(keys[0]);
  {
    TokenBuilder a(tokenDir("a"));
    a.addPrivateKey(keys[0], "1111", "a");
    TokenBuilder b(tokenDir("b"));
    writeFile(b.directory() + "/" + name + ".key", encryptedKeyPem(keys[1], "2222"));
    b.addEntry("private.key.index", {name, descriptor("b"), "", "", 5});
  }
  configure({{"A", tokenDir("a")}, {"B", tokenDir("b")}});
  ASSERT_EQ((std::vector<CK_SLOT_ID>{200, 201}), initializeAndList());
  const CK_SESSION_HANDLE sessions[2] = {openSession(200), openSession(201)};
  ASSERT_RV(CKR_OK, login(sessions[0], "1111"));
  ASSERT_RV(CKR_OK, login(sessions[1], "2222"));

  const Bytes digest = digestOf("SHA1", "message");
  const auto signsWithItsKey = [&](int token) {
    const std::vector<CK_OBJECT_HANDLE> privateKeys = objectsOfClass(p11(), sessions[token], CKO_PRIVATE_KEY);
    if (privateKeys.size() != 1) return false;
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    Bytes data = digestInfo("SHA1", digest), signature(512);
    CK_ULONG length = signature.size();
    if (p11()->C_SignInit(sessions[token], &mechanism, privateKeys[0]) != CKR_OK ||
        p11()->C_Sign(sessions[token], data.data(), data.size(), signature.data(), &length) != CKR_OK) {
      return false;
    }
    signature.resize(length);
    return signatureVerifies(keys[token], "SHA1", digest, signature);
  };
  EXPECT_TRUE(signsWithItsKey(0));
  EXPECT_TRUE(signsWithItsKey(1));
  ASSERT_RV(CKR_OK, p11()->C_Logout(sessions[1]));
  EXPECT_TRUE(signsWithItsKey(0)) << "the other token's logout left this token's key";
}

}  // namespace
}  // namespace zudtest
