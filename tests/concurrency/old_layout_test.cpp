// Tokens of the older layout: no "private.key.index", each private key kept
// in a ".key" file beside the certificate issued for it. Their keys stay in
// view when the module first writes a key index, and a destroy that fails
// leaves the indexes as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/concurrency/sharing_fixture.h"

namespace zudtest {
namespace {

class OldLayoutTest : public SharingTest {
 protected:
  // Two certificates, each with its private key file beside it, and
  // "tokauth", all under "1234"; no key index.
  void makeOldToken() {
    makeToken([](TokenBuilder& t) {
      for (int i : {0, 1}) {
        X509Ptr certificate = makeCertificate("user" + std::to_string(i), "ca", testKey(i), testKey(5));
        t.addCertificate(certificate.get(), "cert " + std::to_string(i));
        t.addPrivateKey(testKey(i), "1234", "key", false);
      }
      writeFile(t.directory() + "/tokauth", encryptedKeyPem(testKey(2), "1234"));
    });
  }
  // As a new process logged in with "1234": the number of objects of a
  // class (-1 when the login fails).
  int countInNewProcess(CK_OBJECT_CLASS objectClass) {
    return inChild([this, objectClass] {
      CK_SESSION_HANDLE h = 0;
      if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) return 90;
      if (login(h, "1234") != CKR_OK) return 91;
      return static_cast<int>(find(h, objectClass).size());
    });
  }
  std::string keyFile(int i) { return tokenDir("t") + "/" + mnemonicOfKey(testKey(i)) + ".key"; }
  bool exists(const char* name) { return fileExists(tokenDir("t") + "/" + name); }
};

TEST_F(OldLayoutTest, GeneratingAKeyPairKeepsTheDerivedKeys) {
  makeOldToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_EQ(2u, find(h, CKO_PRIVATE_KEY).size());
  ASSERT_RV(CKR_OK, generateKeyPair(h));
  EXPECT_TRUE(exists("private.key.index"));
  EXPECT_EQ(3, countInNewProcess(CKO_PRIVATE_KEY));
  EXPECT_EQ(3, countInNewProcess(CKO_PUBLIC_KEY));
  EXPECT_EQ(2, countInNewProcess(CKO_CERTIFICATE));
}

// Destroying a certificate leaves the key pair it stood for in view.
TEST_F(OldLayoutTest, DestroyingACertificateKeepsItsKeys) {
  makeOldToken();
  CK_SESSION_HANDLE h = openSession(200);
  const std::vector<CK_OBJECT_HANDLE> certificates = find(h, CKO_CERTIFICATE);
  ASSERT_EQ(2u, certificates.size());
  ASSERT_RV(CKR_OK, p11()->C_DestroyObject(h, certificates[0]));
  EXPECT_EQ(1, countInNewProcess(CKO_CERTIFICATE));
  EXPECT_EQ(2, countInNewProcess(CKO_PRIVATE_KEY));
  EXPECT_EQ(2, countInNewProcess(CKO_PUBLIC_KEY));
}

TEST_F(OldLayoutTest, FailedDestroyLeavesTheIndexesAsTheyWere) {
  makeOldToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  const std::vector<CK_OBJECT_HANDLE> keys = find(h, CKO_PRIVATE_KEY);
  ASSERT_EQ(2u, keys.size());
  // Neither key file can be removed: a directory with a file in it stands
  // in each one's name.
  std::string saved[2];
  for (int i : {0, 1}) {
    saved[i] = readFile(keyFile(i));
    ::unlink(keyFile(i).c_str());
    ::mkdir(keyFile(i).c_str(), 0700);
    writeFile(keyFile(i) + "/x", "");
  }
  EXPECT_RV(CKR_DEVICE_ERROR, p11()->C_DestroyObject(h, keys[0]));
  EXPECT_FALSE(exists("private.key.index"));
  EXPECT_FALSE(exists("public.key.index"));
  EXPECT_EQ(2u, find(h, CKO_PRIVATE_KEY).size());
  for (int i : {0, 1}) {
    std::filesystem::remove_all(keyFile(i));
    writeFile(keyFile(i), saved[i]);
  }
  // With its file removable the same destroy works, and the other keys stay.
  ASSERT_RV(CKR_OK, p11()->C_DestroyObject(h, keys[0]));
  EXPECT_EQ(1, countInNewProcess(CKO_PRIVATE_KEY));
  EXPECT_EQ(2, countInNewProcess(CKO_PUBLIC_KEY));
}

}  // namespace
}  // namespace zudtest
