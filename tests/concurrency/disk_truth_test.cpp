// A process that keeps the module loaded sees what other processes changed
// in the token: objects created, destroyed or relabelled elsewhere.
#include "tests/concurrency/sharing_fixture.h"

namespace zudtest {
namespace {

class DiskTruthTest : public SharingTest {
 protected:
  // Runs `work` in a new process with a read-write session on the token,
  // logged in with "1234" when `logIn` is set.
  int elsewhere(bool logIn, const std::function<int(CK_SESSION_HANDLE)>& work) {
    return inChild([this, logIn, work] {
      CK_SESSION_HANDLE h = 0;
      if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) return 90;
      if (logIn && login(h, "1234") != CKR_OK) return 91;
      return work(h);
    });
  }
  std::string label(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_RV* rv = nullptr) {
    char text[64] = {};
    CK_ATTRIBUTE attribute{CKA_LABEL, text, sizeof text - 1};
    CK_RV result = p11()->C_GetAttributeValue(h, object, &attribute, 1);
    if (rv) *rv = result;
    return result == CKR_OK ? std::string(text, attribute.ulValueLen) : std::string();
  }
  CK_OBJECT_HANDLE labelled(CK_SESSION_HANDLE h, const std::string& wanted) {
    for (CK_OBJECT_HANDLE object : find(h, CKO_DATA)) {
      if (label(h, object) == wanted) return object;
    }
    return 0;
  }
  void makeKeyToken(int keys) {
    makeToken([keys](TokenBuilder& t) {
      for (int i = 0; i < keys; ++i) t.addPrivateKey(testKey(i), "1234", "key " + std::to_string(i));
      writeFile(t.directory() + "/tokauth", encryptedKeyPem(testKey(9), "1234"));
    });
  }
};

TEST_F(DiskTruthTest, SearchSeesObjectsCreatedDestroyedAndRelabelledElsewhere) {
  makeToken([](TokenBuilder& t) {
    t.addData("first", "data first");
    t.addData("second", "data second");
  });
  CK_SESSION_HANDLE h = openSession(200);
  const CK_OBJECT_HANDLE first = labelled(h, "data first");
  const CK_OBJECT_HANDLE second = labelled(h, "data second");
  ASSERT_NE(0u, first);
  ASSERT_NE(0u, second);

  ASSERT_EQ(0, elsewhere(false, [this](CK_SESSION_HANDLE c) {
    if (p11()->C_DestroyObject(c, labelled(c, "data first")) != CKR_OK) return 1;
    if (!createData(c, "third")) return 2;
    char text[] = "renamed";
    CK_ATTRIBUTE attribute{CKA_LABEL, text, sizeof text - 1};
    return p11()->C_SetAttributeValue(c, labelled(c, "data second"), &attribute, 1) == CKR_OK ? 0 : 3;
  }));

  const std::vector<CK_OBJECT_HANDLE> now = find(h, CKO_DATA);
  EXPECT_EQ(2u, now.size());
  CK_RV rv = CKR_OK;
  label(h, first, &rv);
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, rv);
  EXPECT_EQ("renamed", label(h, second, &rv)) << "the object keeps its handle";
  EXPECT_RV(CKR_OK, rv);
  EXPECT_NE(0u, labelled(h, "data third"));
  // A session opened now sees the same objects.
  EXPECT_EQ(now.size(), find(openSession(200), CKO_DATA).size());
}

// A key that another process removed is no reason for a login to fail.
TEST_F(DiskTruthTest, LoginAfterAnotherProcessRemovedAKey) {
  makeKeyToken(2);
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_EQ(0, elsewhere(true, [this](CK_SESSION_HANDLE c) {
    std::vector<CK_OBJECT_HANDLE> keys = find(c, CKO_PRIVATE_KEY);
    return keys.size() == 2 && p11()->C_DestroyObject(c, keys[0]) == CKR_OK ? 0 : 1;
  }));
  EXPECT_RV(CKR_OK, login(h, "1234"));
  EXPECT_EQ(1u, find(h, CKO_PRIVATE_KEY).size());
}

// A key pair generated in another process is found, and signs, in a
// process that was logged in before it was made.
TEST_F(DiskTruthTest, KeyMadeElsewhereSignsHere) {
  makeKeyToken(1);
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  const std::vector<CK_OBJECT_HANDLE> before = find(h, CKO_PRIVATE_KEY);
  ASSERT_EQ(1u, before.size());
  ASSERT_EQ(0, elsewhere(true, [this](CK_SESSION_HANDLE c) { return exitCodeOf(generateKeyPair(c)); }));
  std::vector<CK_OBJECT_HANDLE> keys = find(h, CKO_PRIVATE_KEY);
  ASSERT_EQ(2u, keys.size());
  const CK_OBJECT_HANDLE made = keys[0] == before[0] ? keys[1] : keys[0];
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  ASSERT_RV(CKR_OK, p11()->C_SignInit(h, &mechanism, made));
  unsigned char hash[20] = {1, 2, 3};
  unsigned char signature[256];
  CK_ULONG length = sizeof signature;
  EXPECT_RV(CKR_OK, p11()->C_Sign(h, hash, sizeof hash, signature, &length));
  EXPECT_EQ(128u, length);
}

}  // namespace
}  // namespace zudtest
