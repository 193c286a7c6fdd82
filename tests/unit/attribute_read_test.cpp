/*
 * Checks how attrRead answers PKCS#11 attribute queries for store objects of each type. Each query
 * is built from an ObjectRecord, whose comment holds a descriptor, and from AttributeSources
 * callbacks that hand out a test certificate, an RSA key and data bytes. The fixture creates the
 * key and a self-signed certificate once per suite. Per-test flags make the certificate and
 * private-key callbacks fail, so that error paths can be reached. Most reads follow the two-call
 * convention: a length query with a null buffer, then a fetch into a buffer of exactly that
 * length.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ck_names.h"
#include "common/openssl_context.h"
#include "module/store/attribute_read.h"
#include "module/store/descriptor.h"
#include "tests/support/test_pki.h"
#include "tests/support/token_builder.h"

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;
// PKCS#11 puts this value in ulValueLen when it cannot give an attribute. read() stops on it
// rather than allocating that many bytes.
constexpr CK_ULONG unavailable = CK_UNAVAILABLE_INFORMATION;

// The expected form of a CK_ULONG attribute is its native in-memory bytes. For example,
// ulong(CKO_DATA) is sizeof(CK_ULONG) bytes long.
Bytes ulong(CK_ULONG v) {
  Bytes out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

class AttributeReadTest : public ::testing::Test {
 protected:
  // The OpenSSL context is opened first because building the key and the certificate needs it. The
  // same name is passed twice and key_ twice, which is why the cases below expect the issuer to
  // equal the subject. 0x1234 reappears as the expected serial number.
  static void SetUpTestSuite() {
    ASSERT_TRUE(osslOpen());
    key_ = zudtest::testKey(0);
    // release() moves ownership to the raw pointer, which TearDownTestSuite frees.
    certificate_ = zudtest::makeCertificate("Test", "Test", key_, key_, 0x1234).release();
    ASSERT_NE(nullptr, certificate_);
  }
  static void TearDownTestSuite() {
    X509_free(certificate_);
    osslClose();
  }

  // Every record gets the same mnemonic. The cases expect CKA_ID to fall back to it when the
  // descriptor has no id.
  static ObjectRecord record(std::int32_t type, const Bytes& descriptor) {
    ObjectRecord r;
    r.type = type;
    std::strcpy(r.mnemonic, "4f3a9c21");
    r.comment = descriptor;
    return r;
  }

  // Sources as a logged-in session with a certificate and data file sees them.
  AttributeSources sources() {
    AttributeSources s;
    // Each callback reads the fixture's flags when attrRead calls it, and read() builds new
    // sources for every call. So a test can clear loggedIn_ or haveCertificate_ between reads.
    s.certificate = [this](X509** c) {
      if (!haveCertificate_) return CKR_DEVICE_ERROR;
      *c = certificate_;
      return CKR_OK;
    };
    s.privateKey = [this](EVP_PKEY** k) {
      if (!loggedIn_) return CKR_USER_NOT_LOGGED_IN;
      *k = key_;
      return CKR_OK;
    };
    // This is the one source that cannot fail, so key sizes stay readable when the other sources
    // fail.
    s.publicKey = [](EVP_PKEY** k) {
      *k = key_;
      return CKR_OK;
    };
    // Hands over a copy of data_, which by default is 20000 bytes of 0x42.
    s.data = [this](Bytes& out) {
      out = data_;
      return CKR_OK;
    };
    return s;
  }

  // Reads one attribute with the length query first, then a buffer of that size.
  CK_RV read(const ObjectRecord& r, CK_ATTRIBUTE_TYPE type, Bytes& out, CK_ULONG& length) {
    // A null pValue with length 0 asks only for the size.
    CK_ATTRIBUTE query{type, nullptr, 0};
    CK_RV rv = attrRead(r, sources(), query);
    length = query.ulValueLen;
    // On an error or an unavailable attribute there is nothing to fetch. The reported length is
    // kept so that callers can check it against unavailable.
    if (rv != CKR_OK || length == unavailable) return rv;
    // Filling with 0xEE makes any byte attrRead leaves unwritten show up as a mismatch.
    out.assign(length, 0xEE);
    CK_ATTRIBUTE fetch{type, out.data(), length};
    rv = attrRead(r, sources(), fetch);
    // The fetch must report the same length that the query announced.
    EXPECT_EQ(length, fetch.ulValueLen);
    return rv;
  }

  static EVP_PKEY* key_;
  static X509* certificate_;
  bool loggedIn_ = true;
  bool haveCertificate_ = true;
  Bytes data_ = Bytes(20000, 0x42);
};
EVP_PKEY* AttributeReadTest::key_ = nullptr;
X509* AttributeReadTest::certificate_ = nullptr;

using zudtest::rsaComponent;

// One table covers, for each object type, which attributes apply and their exact bytes.
TEST_F(AttributeReadTest, ValuesByObjectType) {
  // The key descriptor carries id bytes 01 02. The certificate's descriptor has an empty id, so
  // its CKA_ID is the record's mnemonic.
  const Bytes keyDescriptor = descBuild("Key", 3, descId, "\x01\x02", 2);
  const Bytes dataDescriptor = descBuild("Data", 4, descApplication, "app", 3);
  const ObjectRecord certificate = record(objTypeCertificateSelf, descBuild("Cert", 4, descId, nullptr, 0));
  const ObjectRecord publicKey = record(objTypePublicKey, keyDescriptor);
  const ObjectRecord privateKey = record(objTypePrivateKey, keyDescriptor);
  const ObjectRecord data = record(objTypeData, dataDescriptor);
  const ObjectRecord unlabelled = record(objTypePrivateKey, descBuild(nullptr, 0, descId, nullptr, 0));
  const ObjectRecord bareData = record(objTypeData, descBuild(nullptr, 0, descApplication, nullptr, 0));
  const Bytes t = {CK_TRUE}, f = {CK_FALSE}, none;
  const Bytes mnemonic = {'4', 'f', '3', 'a', '9', 'c', '2', '1'};
  // The DER subject name serves three expectations: the certificate's subject, its issuer (it is
  // self-signed) and the private key's subject.
  const Bytes subject = zudtest::derOf(X509_get_subject_name(certificate_));

  // When `applies` is false, the read must fail with CKR_ATTRIBUTE_TYPE_INVALID and length
  // unavailable, and `value` is unused. An empty `value` with `applies` true means a zero-length
  // attribute.
  struct Case {
    const ObjectRecord* object;
    CK_ATTRIBUTE_TYPE type;
    bool applies;
    Bytes value;
  };
  // The serial 0x1234 is expected DER-encoded: INTEGER tag 0x02, length 0x02, then 0x12 0x34. The
  // public exponent 01 00 01 is 65537, big-endian. CKA_START_DATE applies to keys but is empty.
  const Case cases[] = {
      {&certificate, CKA_CLASS, true, ulong(CKO_CERTIFICATE)},
      {&publicKey, CKA_CLASS, true, ulong(CKO_PUBLIC_KEY)},
      {&privateKey, CKA_CLASS, true, ulong(CKO_PRIVATE_KEY)},
      {&data, CKA_CLASS, true, ulong(CKO_DATA)},
      {&certificate, CKA_TOKEN, true, t},
      {&certificate, CKA_PRIVATE, true, f},
      {&publicKey, CKA_PRIVATE, true, t},
      {&data, CKA_PRIVATE, true, f},
      {&certificate, CKA_LABEL, true, Bytes{'C', 'e', 'r', 't'}},
      {&data, CKA_APPLICATION, true, Bytes{'a', 'p', 'p'}},
      {&certificate, CKA_APPLICATION, false, none},
      {&certificate, CKA_ID, true, mnemonic},  // no identifier: the mnemonic
      {&privateKey, CKA_ID, true, Bytes{1, 2}},
      {&certificate, CKA_VALUE, true, zudtest::derOf(certificate_)},
      {&data, CKA_VALUE, true, Bytes(20000, 0x42)},  // read whole
      {&publicKey, CKA_VALUE, false, none},
      {&certificate, CKA_CERTIFICATE_TYPE, true, ulong(CKC_X_509)},
      {&data, CKA_CERTIFICATE_TYPE, false, none},
      {&certificate, CKA_SUBJECT, true, subject},
      {&privateKey, CKA_SUBJECT, true, subject},  // from the certificate of the pair
      {&privateKey, CKA_ISSUER, false, none},      // keys have no issuer
      {&data, CKA_SUBJECT, false, none},
      {&certificate, CKA_ISSUER, true, subject},   // self-signed
      {&certificate, CKA_SERIAL_NUMBER, true, Bytes{0x02, 0x02, 0x12, 0x34}},
      {&publicKey, CKA_SERIAL_NUMBER, false, none},
      {&publicKey, CKA_KEY_TYPE, true, ulong(CKK_RSA)},
      {&certificate, CKA_KEY_TYPE, false, none},
      {&privateKey, CKA_SENSITIVE, true, f},
      {&publicKey, CKA_SENSITIVE, false, none},
      {&publicKey, CKA_ENCRYPT, true, t},
      {&publicKey, CKA_VERIFY, true, t},
      {&publicKey, CKA_WRAP, true, f},  // no key wrapping is offered
      {&privateKey, CKA_VERIFY, false, none},
      {&privateKey, CKA_SIGN, true, t},
      {&publicKey, CKA_SIGN, false, none},
      {&publicKey, CKA_DERIVE, true, f},
      {&privateKey, CKA_START_DATE, true, none},
      {&publicKey, CKA_MODULUS, true, rsaComponent(key_, "n")},
      {&privateKey, CKA_PUBLIC_EXPONENT, true, Bytes{0x01, 0x00, 0x01}},
      {&certificate, CKA_MODULUS, false, none},
      {&publicKey, CKA_MODULUS_BITS, true, ulong(1024)},
      {&privateKey, CKA_MODULUS_BITS, false, none},
      {&privateKey, CKA_PRIME_1, true, rsaComponent(key_, "rsa-factor1")},
      {&privateKey, CKA_COEFFICIENT, true, rsaComponent(key_, "rsa-coefficient1")},
      {&publicKey, CKA_PRIVATE_EXPONENT, false, none},
      {&privateKey, CKA_EXTRACTABLE, true, t},
      // Its components can be read: it never was unextractable or sensitive.
      {&privateKey, CKA_NEVER_EXTRACTABLE, true, f},
      {&privateKey, CKA_ALWAYS_SENSITIVE, true, f},
      {&privateKey, CKA_TRUSTED, false, none},
      {&publicKey, CKA_TRUSTED, true, f},
      {&data, CKA_START_DATE, false, none},
      {&unlabelled, CKA_LABEL, true, none},  // empty, yet an attribute of every object
      {&unlabelled, CKA_ID, true, mnemonic},
      {&bareData, CKA_APPLICATION, true, none},
      {&data, CKA_MODIFIABLE, true, f},
  };
  for (const Case& c : cases) {
    // The trace names the attribute and the numeric object type, so a failing row can be found.
    SCOPED_TRACE(std::string(ckaName(c.type)) + " of type " + std::to_string(c.object->type));
    Bytes out;
    CK_ULONG length = 0;
    // What an object does not have is unavailable, and the call says so.
    EXPECT_EQ(std::string(c.applies ? "CKR_OK" : "CKR_ATTRIBUTE_TYPE_INVALID"),
              ckrName(read(*c.object, c.type, out, length)));
    // On success, both the bytes and the reported length must match the expected value.
    if (c.applies) {
      EXPECT_EQ(c.value, out);
      EXPECT_EQ(c.value.size(), length);
    } else {
      EXPECT_EQ(unavailable, length);
    }
  }
}

TEST_F(AttributeReadTest, LengthConventionAndUnknownAttributes) {
  const ObjectRecord certificate = record(objTypeCertificateIssued, descBuild(nullptr, 0, descId, nullptr, 0));
  CK_OBJECT_CLASS cls = 0;
  // A 3-byte buffer is too small for a CK_ULONG class. The length then reads unavailable, not the
  // size that would be needed.
  CK_ATTRIBUTE small{CKA_CLASS, &cls, 3};
  EXPECT_EQ(CKR_BUFFER_TOO_SMALL, attrRead(certificate, sources(), small));
  EXPECT_EQ(unavailable, small.ulValueLen);

  // The value 7 is a sentinel: it proves nothing is written into a buffer that is too small or
  // when the call fails.
  CK_BBOOL flag = 7;
  CK_ATTRIBUTE noRoom{CKA_TOKEN, &flag, 0};
  EXPECT_EQ(CKR_BUFFER_TOO_SMALL, attrRead(certificate, sources(), noRoom));
  EXPECT_EQ(7, flag);

  // 0x5A stays in place because an empty value copies no bytes, even when the buffer has room.
  unsigned char byte = 0x5A;
  CK_ATTRIBUTE label{CKA_LABEL, &byte, 1};  // "label=;": an empty label
  EXPECT_EQ(CKR_OK, attrRead(certificate, sources(), label));
  EXPECT_EQ(0u, label.ulValueLen);
  EXPECT_EQ(0x5A, byte);

  // An attribute type that attrRead does not handle gets CKR_ATTRIBUTE_TYPE_INVALID, not a buffer
  // error.
  CK_ATTRIBUTE unknown{0x7FFF0000UL, &flag, 1};
  EXPECT_EQ(CKR_ATTRIBUTE_TYPE_INVALID, attrRead(certificate, sources(), unknown));
  EXPECT_EQ(unavailable, unknown.ulValueLen);
  EXPECT_EQ(7, flag);

  unsigned char date[8];
  CK_ATTRIBUTE start{CKA_START_DATE, date, sizeof date};
  // A public key with an empty descriptor still answers CKA_START_DATE, with zero length.
  EXPECT_EQ(CKR_OK, attrRead(record(objTypePublicKey, {}), sources(), start));
  EXPECT_EQ(0u, start.ulValueLen);
}

TEST_F(AttributeReadTest, FailingSourcesEndTheWalk) {
  const ObjectRecord publicKey = record(objTypePublicKey, {});
  Bytes out;
  CK_ULONG length = 0;
  // Once logged out, a CKA_MODULUS read of a public key returns the private-key source's error. So
  // that read goes through the private-key source.
  loggedIn_ = false;
  EXPECT_EQ(std::string("CKR_USER_NOT_LOGGED_IN"), ckrName(read(publicKey, CKA_MODULUS, out, length)));
  // Both sources now fail. A certificate read that needs the certificate returns the source's
  // error unchanged.
  haveCertificate_ = false;
  EXPECT_EQ(std::string("CKR_DEVICE_ERROR"),
            ckrName(read(record(objTypeCertificateIssued, {}), CKA_SUBJECT, out, length)));
  // A pair without a certificate has an empty subject.
  EXPECT_EQ(std::string("CKR_OK"), ckrName(read(publicKey, CKA_SUBJECT, out, length)));
  EXPECT_EQ(0u, length);
  // A pair without a certificate still tells its size, from the public key.
  EXPECT_EQ(std::string("CKR_OK"), ckrName(read(publicKey, CKA_MODULUS_BITS, out, length)));
  // The 1024 here comes from the public-key source, which never fails.
  EXPECT_EQ(ulong(1024), out);
}

// A comment without the label= layout is taken whole as the label, its trailing NUL included.
TEST_F(AttributeReadTest, BareCommentIsTheWholeLabel) {
  Bytes comment = {'p', 'l', 'a', 'i', 'n', 0};
  Bytes out;
  CK_ULONG length = 0;
  EXPECT_EQ(CKR_OK, read(record(objTypeData, comment), CKA_LABEL, out, length));
  EXPECT_EQ(comment, out);
}

}  // namespace
}  // namespace zud
