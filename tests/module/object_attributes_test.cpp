// Attribute reading as an application sees it.
#include "tests/module/object_fixture.h"
#include "tests/support/test_pki.h"

namespace zudtest {
namespace {

// Shorter name for the length C_GetAttributeValue leaves in an entry it cannot fill; the tests
// compare ulValueLen with it after reads that fail for that entry.
constexpr CK_ULONG unavailable = CK_UNAVAILABLE_INFORMATION;

// Fixture for attribute reads: makeAliceToken fills the token and keeps the certificate, so tests
// can compute the expected DER, issuer and subject from the very object that was stored.
class ObjectAttributesTest : public ObjectTest {
 protected:
  // A certificate issued to key 0 by key 1, its key pair and a data object.
  void makeAliceToken() {
    // The lambda captures by reference, so certificate_ is set here and stays owned by the fixture
    // after the builder has written it; the private key is stored under "1234", the PIN the tests
    // log in with.
    makeToken([&](TokenBuilder& token) {
      // Serial 77 is what the serial-number case expects back, encoded as a DER INTEGER.
      certificate_ = makeCertificate("Alice", "Issuer", testKey(0), testKey(1), 77);
      // Label "alice" and id "A1" are the values the label and id cases expect; the key pair gets
      // the same "alice" label.
      token.addCertificate(certificate_.get(), "alice", "A1");
      token.addPrivateKey(testKey(0), "1234", "alice");
      token.addPublicKey(testKey(0), "alice");
      token.addData("hello", "note");
    });
  }
  // Owns the certificate built by makeAliceToken and frees it with X509_free; it stays null in
  // tests that never call makeAliceToken.
  X509Ptr certificate_{nullptr, X509_free};
};

// Each check is reached only when the earlier ones pass: initialization first, then the template
// pointer, then the session handle, then the object handle.
TEST_F(ObjectAttributesTest, ChecksComeInOrder) {
  CK_OBJECT_CLASS cls = 0;
  CK_ATTRIBUTE attribute{CKA_CLASS, &cls, sizeof cls};
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GetAttributeValue(100, 1, &attribute, 1));
  makeEmptyToken();
  // Handle 100 names no session, yet the null template wins with CKR_ARGUMENTS_BAD, so arguments
  // are checked before the session is looked up.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetAttributeValue(100, 1, nullptr, 1));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetAttributeValue(100, 1, &attribute, 1));
  CK_SESSION_HANDLE h = openSession(200);
  // Object handle 0 is refused even in an open session.
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11()->C_GetAttributeValue(h, 0, &attribute, 1));
  // The call is logged by name even though every call here failed.
  EXPECT_NE(std::string::npos, log().find("Running C_GetAttributeValue ..."));
}

// Each row names an object, an attribute and either its expected bytes or, with none set, that the
// read reports the attribute unavailable and the call answers CKR_ATTRIBUTE_TYPE_INVALID.
TEST_F(ObjectAttributesTest, EveryObjectAnswersFromItsSources) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  // Login is needed here because keys are only listed after login, as KeyValuesNeedTheLogin shows.
  ASSERT_RV(CKR_OK, login(h, "1234"));
  const CK_OBJECT_HANDLE cert = onlyOfClass(h, CKO_CERTIFICATE);
  const CK_OBJECT_HANDLE priv = onlyOfClass(h, CKO_PRIVATE_KEY);
  const CK_OBJECT_HANDLE pub = onlyOfClass(h, CKO_PUBLIC_KEY);
  const CK_OBJECT_HANDLE data = onlyOfClass(h, CKO_DATA);
  // Expected values come from the OpenSSL objects themselves, in DER, so they match whatever
  // makeCertificate produced.
  const Bytes certDer = derOf(certificate_.get());
  const Bytes issuer = derOf(X509_get_issuer_name(certificate_.get()));
  const Bytes subject = derOf(X509_get_subject_name(certificate_.get()));
  const Bytes modulus = modulusOf(testKey(0));
  // CK_BBOOL values as one-byte buffers, the form read returns for flags.
  const Bytes yes{CK_TRUE}, no{CK_FALSE};
  struct Case {
    const char* name;
    CK_OBJECT_HANDLE object;
    CK_ATTRIBUTE_TYPE type;
    Bytes expected;  // empty with `none`: unavailable, CKR_ATTRIBUTE_TYPE_INVALID
    bool none;
  };
  // Rows with {} and false, such as the start date, mean an attribute that is present with length
  // zero, which differs from {} and true; the serial 77 becomes tag 0x02, length 1, value 77; the
  // exponent bytes are 65537 big-endian; the key's subject equals the certificate's; the
  // application "test" is not a string passed to addData.
  const Case cases[] = {
      {"certificate class", cert, CKA_CLASS, ulongBytes(CKO_CERTIFICATE), false},
      {"certificate value", cert, CKA_VALUE, certDer, false},
      {"certificate label", cert, CKA_LABEL, bytesOf("alice"), false},
      {"certificate id", cert, CKA_ID, bytesOf("A1"), false},
      {"certificate issuer", cert, CKA_ISSUER, issuer, false},
      {"certificate subject", cert, CKA_SUBJECT, subject, false},
      {"certificate serial", cert, CKA_SERIAL_NUMBER, Bytes{0x02, 0x01, 77}, false},
      {"certificate type", cert, CKA_CERTIFICATE_TYPE, ulongBytes(CKC_X_509), false},
      {"certificate is public", cert, CKA_PRIVATE, no, false},
      {"certificate has no key type", cert, CKA_KEY_TYPE, {}, true},
      {"certificate has no modulus", cert, CKA_MODULUS, {}, true},
      {"private key class", priv, CKA_CLASS, ulongBytes(CKO_PRIVATE_KEY), false},
      {"private key signs", priv, CKA_SIGN, yes, false},
      {"private key decrypts", priv, CKA_DECRYPT, yes, false},
      {"private key modulus", priv, CKA_MODULUS, modulus, false},
      {"private key exponent", priv, CKA_PUBLIC_EXPONENT, Bytes{0x01, 0x00, 0x01}, false},
      {"private key subject from its certificate", priv, CKA_SUBJECT, subject, false},
      {"private key has no issuer", priv, CKA_ISSUER, {}, true},
      {"private key is no trust anchor", priv, CKA_TRUSTED, {}, true},
      {"private key was extractable", priv, CKA_NEVER_EXTRACTABLE, no, false},
      {"private key was not sensitive", priv, CKA_ALWAYS_SENSITIVE, no, false},
      {"private key has no value", priv, CKA_VALUE, {}, true},
      {"private key start date is empty", priv, CKA_START_DATE, {}, false},
      {"private key extractable", priv, CKA_EXTRACTABLE, yes, false},
      {"public key modulus bits", pub, CKA_MODULUS_BITS, ulongBytes(1024), false},
      {"public key modulus", pub, CKA_MODULUS, modulus, false},
      {"public key verifies", pub, CKA_VERIFY, yes, false},
      {"public key encrypts", pub, CKA_ENCRYPT, yes, false},
      {"public key does not wrap", pub, CKA_WRAP, no, false},
      {"public key is not extractable-flagged", pub, CKA_EXTRACTABLE, {}, true},
      {"public key is private", pub, CKA_PRIVATE, yes, false},
      {"public key has no value", pub, CKA_VALUE, {}, true},
      {"public key does not sign", pub, CKA_SIGN, {}, true},
      {"data class", data, CKA_CLASS, ulongBytes(CKO_DATA), false},
      {"data value", data, CKA_VALUE, bytesOf("hello"), false},
      {"data label", data, CKA_LABEL, bytesOf("note"), false},
      {"data application", data, CKA_APPLICATION, bytesOf("test"), false},
      {"data has no subject", data, CKA_SUBJECT, {}, true},
      {"data has no key type", data, CKA_KEY_TYPE, {}, true},
      {"data is a token object", data, CKA_TOKEN, yes, false},
      {"nothing is modifiable", data, CKA_MODIFIABLE, no, false},
  };
  // SCOPED_TRACE puts the row's name on any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes got;
    bool none = false;
    // read clears got first and returns before filling it on failure or unavailability, so such
    // rows leave got empty, matching their {}.
    EXPECT_RV(c.none ? CKR_ATTRIBUTE_TYPE_INVALID : CKR_OK, read(h, c.object, c.type, got, none));
    EXPECT_EQ(c.none, none);
    EXPECT_EQ(c.expected, got);
  }
}

TEST_F(ObjectAttributesTest, LengthConventionAndUnknownAttributes) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  const CK_OBJECT_HANDLE cert = onlyOfClass(h, CKO_CERTIFICATE);
  // A zero count with a non-null template pointer.
  CK_ATTRIBUTE nothing{};
  EXPECT_RV(CKR_OK, p11()->C_GetAttributeValue(h, cert, &nothing, 0)) << "an empty template only logs";

  // The class fits, the value buffer of 3 bytes cannot hold the DER, and the label entry has room
  // for only 3 of the 5 bytes of "alice".
  CK_OBJECT_CLASS cls = 0;
  unsigned char small[3];
  CK_ATTRIBUTE third{CKA_LABEL, small, 3};
  CK_ATTRIBUTE entries[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_VALUE, small, 3}, third};
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_GetAttributeValue(h, cert, entries, 3));
  // The class, which comes before the short entry, is still written.
  EXPECT_EQ(CKO_CERTIFICATE, cls);
  // The too-small entry gets the unavailable length rather than the length it would need.
  EXPECT_EQ(unavailable, entries[1].ulValueLen);
  EXPECT_EQ(3u, entries[2].ulValueLen) << "entries after a too-small buffer stay as passed";

  // An attribute type the module does not recognize.
  CK_ATTRIBUTE unknown{0x80001234, small, 3};
  EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11()->C_GetAttributeValue(h, cert, &unknown, 1));
  EXPECT_EQ(unavailable, unknown.ulValueLen);
  // The log shows the unknown type in decimal after a tab.
  EXPECT_NE(std::string::npos, log().find("\tUnknown attribute " + std::to_string(0x80001234)));

  CK_BBOOL flag = CK_TRUE;
  // A zero length with a non-null pointer is answered as a buffer too small for the one-byte flag;
  // only a null pValue asks for the length, which read relies on.
  CK_ATTRIBUTE empty{CKA_TOKEN, &flag, 0};
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_GetAttributeValue(h, cert, &empty, 1));
}

// A template that asks every class's attributes of each object, as a client
// that dumps objects does: what an object does not have is unavailable, the
// rest is filled, and the call answers CKR_ATTRIBUTE_TYPE_INVALID.
TEST_F(ObjectAttributesTest, AttributesOfOtherClassesAreUnavailable) {
  // Login is needed so that both key objects can be found.
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  struct Case {
    CK_OBJECT_CLASS objectClass;
    CK_ATTRIBUTE_TYPE missing;  // not an attribute of the class
  };
  // Each class is paired with an attribute that belongs to another class.
  const Case cases[] = {{CKO_CERTIFICATE, CKA_MODULUS},
                        {CKO_PUBLIC_KEY, CKA_APPLICATION},
                        {CKO_PRIVATE_KEY, CKA_CERTIFICATE_TYPE},
                        {CKO_DATA, CKA_MODULUS_BITS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.objectClass));
    const CK_OBJECT_HANDLE object = onlyOfClass(h, c.objectClass);
    CK_OBJECT_CLASS cls = 0;
    // Only the first byte is set to 0x5A; it is the mark checked afterwards.
    unsigned char buffer[16] = {0x5A};
    // Starts as CK_FALSE, so finding CK_TRUE afterwards proves the entry was written.
    CK_BBOOL token = CK_FALSE;
    // The missing attribute is asked twice, with a buffer and as a null-pointer length query; both
    // come back unavailable, while the CKA_TOKEN entry between them is still filled, so the call
    // goes on past an invalid entry.
    CK_ATTRIBUTE entries[] = {{CKA_CLASS, &cls, sizeof cls}, {c.missing, buffer, sizeof buffer},
                              {CKA_TOKEN, &token, 1}, {c.missing, nullptr, 0}};
    EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11()->C_GetAttributeValue(h, object, entries, 4));
    EXPECT_EQ(c.objectClass, cls);
    EXPECT_EQ(unavailable, entries[1].ulValueLen);
    EXPECT_EQ(0x5A, buffer[0]) << "nothing is written for what is unavailable";
    EXPECT_EQ(CK_TRUE, token) << "entries after it are filled";
    EXPECT_EQ(unavailable, entries[3].ulValueLen);
  }
}

TEST_F(ObjectAttributesTest, KeyValuesNeedTheLogin) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  EXPECT_TRUE(findClass(h, CKO_PUBLIC_KEY).empty()) << "keys are seen after login only";
  ASSERT_RV(CKR_OK, login(h, "1234"));
  const CK_OBJECT_HANDLE pub = onlyOfClass(h, CKO_PUBLIC_KEY);
  EXPECT_EQ(modulusOf(testKey(0)), value(h, pub, CKA_MODULUS));
  // After logout the same handle no longer names an object for this session, so the read fails on
  // the handle rather than reporting an unavailable attribute.
  ASSERT_RV(CKR_OK, p11()->C_Logout(h));
  Bytes got;
  bool none = false;
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, read(h, pub, CKA_MODULUS, got, none));
}

TEST_F(ObjectAttributesTest, DescriptorsWrittenByOtherProgramsAreRead) {
  // A one-character string holding NUL, appended to the label to check that it is kept.
  const std::string nul(1, '\0');
  std::string plainMnemonic, noIdMnemonic, noCloseMnemonic;
  makeToken([&](TokenBuilder& token) {
    X509Ptr plain = makeCertificate("Plain", "Issuer", testKey(0), testKey(1));
    // Self-signed by key 2, so issuer and subject are both "NoId".
    X509Ptr noId = makeCertificate("NoId", "NoId", testKey(2), testKey(2));
    plainMnemonic = mnemonicOfCertificate(plain.get());
    token.addCertificate(plain.get(), "");
    // An extra index entry for the plain certificate's mnemonic whose comment is the label with a
    // trailing NUL and which has no id field.
    token.addEntry("index", {plainMnemonic, "Plain label" + nul, "/CN=Issuer", "/CN=Plain", 2});
    // addCertificate returns the mnemonic it stored the certificate under.
    noIdMnemonic = token.addCertificate(noId.get(), "");
  });
  CK_SESSION_HANDLE h = openSession(200);
  std::vector<CK_OBJECT_HANDLE> certificates = findClass(h, CKO_CERTIFICATE);
  // Two certificates were built, yet three objects are expected, so the entry added by addEntry
  // counts as one of its own.
  ASSERT_EQ(3u, certificates.size());
  int bare = 0, unlabelled = 0;
  for (CK_OBJECT_HANDLE object : certificates) {
    Bytes label;
    bool none = false;
    // read is used so that an unavailable label shows up in none rather than only as a failed
    // expectation inside value.
    ASSERT_RV(CKR_OK, read(h, object, CKA_LABEL, label, none));
    Bytes id = value(h, object, CKA_ID);
    EXPECT_FALSE(none) << "every object has a label";
    // The comparison includes the trailing NUL, so a label cut at the NUL would not be counted.
    if (label == bytesOf("Plain label" + nul)) {
      ++bare;
      EXPECT_EQ(bytesOf(plainMnemonic), id) << "no id field: the mnemonic";
    } else if (label.empty() && id == bytesOf(noIdMnemonic)) {
      ++unlabelled;
    }
  }
  EXPECT_EQ(1, bare) << "a comment without label= is the label, its NUL included";
  EXPECT_EQ(1, unlabelled) << "an empty label is an empty value";
}

TEST_F(ObjectAttributesTest, DataIsReadWholeOnEveryCall) {
  std::string mnemonic;
  const std::string big(20000, 'x');
  makeToken([&](TokenBuilder& token) { mnemonic = token.addData(big, "big"); });
  CK_SESSION_HANDLE h = openSession(200);
  const CK_OBJECT_HANDLE data = onlyOfClass(h, CKO_DATA);
  EXPECT_EQ(bytesOf(big), value(h, data, CKA_VALUE));
  // The file is overwritten behind the module's back, and the next read returns the new content,
  // so the value is read from disk on every call.
  writeFile(tokenDir("t") + "/" + mnemonic + ".dat", "changed");
  EXPECT_EQ(bytesOf("changed"), value(h, data, CKA_VALUE));
  std::remove((tokenDir("t") + "/" + mnemonic + ".dat").c_str());
  Bytes got;
  bool none = false;
  // With the file gone the read fails with CKR_DEVICE_ERROR rather than reporting the attribute
  // unavailable.
  EXPECT_RV(CKR_DEVICE_ERROR, read(h, data, CKA_VALUE, got, none));
}

}  // namespace
}  // namespace zudtest
