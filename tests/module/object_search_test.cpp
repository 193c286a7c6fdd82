// Object search as an application sees it.
#include "tests/module/object_fixture.h"
#include "tests/support/test_pki.h"

namespace zudtest {
namespace {

class ObjectSearchTest : public ObjectTest {
 protected:
  // Two certificates with key pairs (keys 0 and 2, issued by key 1) and,
  // unless left out, a data object.
  void makeTwoPairToken(bool withData = true) {
    makeToken([&](TokenBuilder& token) {
      alice_ = makeCertificate("Alice", "Issuer", testKey(0), testKey(1), 5);
      bob_ = makeCertificate("Bob", "Issuer", testKey(2), testKey(1), 6);
      aliceMnemonic_ = token.addCertificate(alice_.get(), "alice", "A1");
      token.addCertificate(bob_.get(), "bob");
      token.addPrivateKey(testKey(0), "1234", "alice");
      token.addPrivateKey(testKey(2), "1234", "bob");
      token.addPublicKey(testKey(0), "alice");
      if (withData) token.addData("hello", "note");
    });
  }
  X509Ptr alice_{nullptr, X509_free};
  X509Ptr bob_{nullptr, X509_free};
  std::string aliceMnemonic_;
};

TEST_F(ObjectSearchTest, ChecksAndCallingOrder) {
  CK_OBJECT_HANDLE handles[4];
  CK_ULONG count = 9;
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_FindObjectsInit(100, nullptr, 0));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_FindObjects(100, handles, 4, nullptr));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_FindObjects(100, nullptr, 4, &count));
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_FindObjects(100, handles, 4, &count));
  makeTwoPairToken();
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_FindObjectsInit(100, nullptr, 0));
  CK_SESSION_HANDLE h = openSession(200);
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_FindObjectsInit(h, nullptr, 1));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_FindObjects(h, handles, 4, &count));
  EXPECT_EQ(0u, count);
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(h, nullptr, 0));
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_FindObjectsInit(h, nullptr, 0));
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_FindObjects(h, handles, 4, &count))
      << "a finished search is not walked on";
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_FindObjectsFinal(h + 1));
}

TEST_F(ObjectSearchTest, TemplatesSelectTheirObjects) {
  makeTwoPairToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  CK_OBJECT_CLASS certificate = CKO_CERTIFICATE, privateKey = CKO_PRIVATE_KEY, data = CKO_DATA,
                  secret = CKO_SECRET_KEY;
  CK_CERTIFICATE_TYPE x509 = CKC_X_509;
  CK_BBOOL no = CK_FALSE;
  std::string alice = "alice", aliceLonger = "alice and more", ali = "ali", a1 = "A1";
  std::string mnemonicNul = aliceMnemonic_ + std::string(1, '\0');
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE> search;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"everything", {}, 6},
      {"a value without pointer is left out", {{CKA_LABEL, nullptr, 5}}, 6},
      {"certificates", {{CKA_CLASS, &certificate, sizeof certificate}}, 2},
      {"private keys", {{CKA_CLASS, &privateKey, sizeof privateKey}}, 2},
      {"data", {{CKA_CLASS, &data, sizeof data}}, 1},
      {"secret keys", {{CKA_CLASS, &secret, sizeof secret}}, 0},
      {"label", {{CKA_LABEL, &alice[0], 5}}, 3},
      {"label followed by more bytes", {{CKA_LABEL, &aliceLonger[0], aliceLonger.size()}}, 3},
      {"shorter than the label", {{CKA_LABEL, &ali[0], 3}}, 0},
      {"id", {{CKA_ID, &a1[0], 2}}, 1},
      {"id as the mnemonic", {{CKA_CLASS, &privateKey, sizeof privateKey}, {CKA_ID, &mnemonicNul[0], 8}}, 1},
      {"id as the mnemonic and its zero", {{CKA_CLASS, &privateKey, sizeof privateKey}, {CKA_ID, &mnemonicNul[0], 9}},
       1},
      {"certificate type matches every object", {{CKA_CERTIFICATE_TYPE, &x509, sizeof x509}}, 6},
      {"token and private always match", {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &no, 1}, {CKA_PRIVATE, &no, 1}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count, find(h, c.search).size());
  }
}

// A class mismatch passes on to the next attribute, so certificate and key
// attributes are looked up on objects of other classes too; this token has
// a certificate or key for every object.
TEST_F(ObjectSearchTest, CertificateAndKeyAttributesSelectTheirObjects) {
  makeTwoPairToken(false);
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  CK_OBJECT_CLASS certificate = CKO_CERTIFICATE, privateKey = CKO_PRIVATE_KEY;
  CK_KEY_TYPE rsa = CKK_RSA;
  Bytes aliceDer = derOf(alice_.get());
  Bytes aliceSubject = derOf(X509_get_subject_name(alice_.get()));
  Bytes serial{0x02, 0x01, 6};
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE> search;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"value", {{CKA_CLASS, &certificate, sizeof certificate}, {CKA_VALUE, aliceDer.data(), aliceDer.size()}}, 1},
      {"value alone meets the keys of the pair too", {{CKA_VALUE, aliceDer.data(), aliceDer.size()}}, 3},
      {"subject", {{CKA_SUBJECT, aliceSubject.data(), aliceSubject.size()}}, 1},
      {"serial number", {{CKA_SERIAL_NUMBER, serial.data(), serial.size()}}, 1},
      {"key type", {{CKA_CLASS, &privateKey, sizeof privateKey}, {CKA_KEY_TYPE, &rsa, sizeof rsa}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count, find(h, c.search).size());
  }
}

TEST_F(ObjectSearchTest, ResultsComeInBatchesFromTheCursor) {
  makeTwoPairToken();
  CK_SESSION_HANDLE h = openSession(200);
  CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
  CK_ATTRIBUTE search{CKA_CLASS, &certificate, sizeof certificate};
  const std::vector<CK_OBJECT_HANDLE> all = find(h, {search});
  ASSERT_EQ(2u, all.size());
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(h, &search, 1));
  CK_OBJECT_HANDLE handle = 0;
  CK_ULONG count = 7;
  EXPECT_RV(CKR_OK, p11()->C_FindObjects(h, &handle, 0, &count));
  EXPECT_EQ(0u, count);
  std::vector<CK_OBJECT_HANDLE> oneByOne;
  for (int i = 0; i < 3; ++i) {
    EXPECT_RV(CKR_OK, p11()->C_FindObjects(h, &handle, 1, &count));
    if (count == 1) oneByOne.push_back(handle);
  }
  EXPECT_EQ(all, oneByOne);
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));
}

TEST_F(ObjectSearchTest, FailuresEndTheCallAndKeepTheCursor) {
  makeTwoPairToken();
  CK_SESSION_HANDLE h = openSession(200);
  CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
  Bytes issuer = derOf(X509_get_issuer_name(alice_.get()));
  // The class mismatch on the data object passes on to the issuer, which a data object has none of.
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &certificate, sizeof certificate}, {CKA_ISSUER, issuer.data(), issuer.size()}};
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(h, search, 2));
  CK_OBJECT_HANDLE handles[8];
  CK_ULONG count = 0;
  EXPECT_RV(CKR_DEVICE_ERROR, p11()->C_FindObjects(h, handles, 8, &count));
  EXPECT_RV(CKR_DEVICE_ERROR, p11()->C_FindObjects(h, handles, 8, &count));
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));

  CK_KEY_TYPE rsa = CKK_RSA;
  CK_ATTRIBUTE keyType{CKA_KEY_TYPE, &rsa, sizeof rsa};
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(h, &keyType, 1));
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11()->C_FindObjects(h, handles, 8, &count));
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));
}

TEST_F(ObjectSearchTest, LogoutDuringASearchLeavesTheCursorOnALiveNode) {
  makeTwoPairToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(h, nullptr, 0));
  CK_OBJECT_HANDLE handles[8];
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_FindObjects(h, handles, 1, &count));  // the cursor now rests on a key
  ASSERT_RV(CKR_OK, p11()->C_Logout(h));
  EXPECT_RV(CKR_OK, p11()->C_FindObjects(h, handles, 8, &count));
  EXPECT_EQ(3u, count) << "the data object and the two certificates are left";
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));
}

}  // namespace
}  // namespace zudtest
