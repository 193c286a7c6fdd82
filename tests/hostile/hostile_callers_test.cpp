// Calls whose lengths and buffers are hostile: lengths at the top of their
// range, output buffers that hold old secrets, too-small buffers.
#include <string>
#include <vector>

#include "tests/hostile/hostile_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/test_pki.h"

namespace zudtest {
namespace {

constexpr CK_ULONG wild = ~CK_ULONG{0};

TEST_F(HostileTest, SignRefusesADataLengthAtTheTopOfItsRange) {
  for (CK_MECHANISM_TYPE type : {CKM_RSA_PKCS, CKM_RSA_X_509}) {
    SCOPED_TRACE(type == CKM_RSA_PKCS ? "CKM_RSA_PKCS" : "CKM_RSA_X_509");
    CK_MECHANISM mechanism{type, nullptr, 0};
    ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &mechanism, privateKey_));
    Bytes data(64, 0x11);
    Bytes signature(128);
    CK_ULONG length = signature.size();
    EXPECT_RV(CKR_DATA_LEN_RANGE, p11()->C_Sign(session_, data.data(), wild, signature.data(), &length));
  }
}

TEST_F(HostileTest, VerifyRefusesWildLengths) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  Bytes data(20, 0x11);
  Bytes signature(128, 0x22);
  ASSERT_RV(CKR_OK, p11()->C_VerifyInit(session_, &mechanism, publicKey_));
  // Both lengths are refused before anything is read.
  EXPECT_RV(CKR_SIGNATURE_LEN_RANGE, p11()->C_Verify(session_, data.data(), 20, signature.data(), wild));
  ASSERT_RV(CKR_OK, p11()->C_VerifyInit(session_, &mechanism, publicKey_));
  EXPECT_RV(CKR_DATA_LEN_RANGE, p11()->C_Verify(session_, data.data(), wild, signature.data(), 128));
}

TEST_F(HostileTest, TooSmallSignatureBufferAnswersTheLengthNeeded) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &mechanism, privateKey_));
  Bytes hash = digestOf("SHA1", "abc");
  Bytes signature(128);
  CK_ULONG length = 64;
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
  EXPECT_EQ(128u, length);
  ASSERT_RV(CKR_OK, p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
  EXPECT_TRUE(signatureVerifies(key_, "SHA1", hash, signature));
}

}  // namespace
}  // namespace zudtest

namespace zudtest {
namespace {

TEST_F(HostileTest, AttributeOutputsOfWildLengthAreNeitherReadNorLogged) {
  // A reused buffer still holding an old password, offered with lengths
  // the buffers do not have: nothing is read from them, nothing longer
  // than a value is written into them.
  const std::string old = "OLD-PASSWORD-XYZZY";
  std::vector<std::string> buffers(4, old);
  CK_ATTRIBUTE entries[] = {
      {CKA_CLASS, buffers[0].data(), wild},
      {CKA_MODULUS, buffers[1].data(), wild},  // a certificate has none
      {CKA_TOKEN, buffers[2].data(), wild},
      {0x7FFF0001UL, buffers[3].data(), wild},
  };
  EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11()->C_GetAttributeValue(session_, certificate_, entries, 4));
  EXPECT_EQ(sizeof(CK_ULONG), entries[0].ulValueLen);
  EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, entries[1].ulValueLen);
  EXPECT_EQ(1u, entries[2].ulValueLen);
  EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, entries[3].ulValueLen);
  EXPECT_EQ(old, buffers[1]);
  EXPECT_EQ(old, buffers[3]);
  EXPECT_EQ(std::string::npos, log().find("XYZZY"));
}

TEST_F(HostileTest, UnknownTypesAreUnavailableAndTheRestIsFilled) {
  CK_BYTE junk[4] = {7, 7, 7, 7};
  CK_OBJECT_CLASS cls = 0;
  CK_BBOOL token = CK_FALSE;
  CK_ATTRIBUTE entries[] = {
      {0x80001234UL, junk, sizeof junk},
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_TOKEN, &token, 1},
  };
  EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11()->C_GetAttributeValue(session_, privateKey_, entries, 3));
  EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, entries[0].ulValueLen);
  EXPECT_EQ(CKO_PRIVATE_KEY, cls);
  EXPECT_EQ(CK_TRUE, token);
}

TEST_F(HostileTest, StandardAttributesOfEachClassAreAnswered) {
  struct Case {
    const char* name;
    CK_OBJECT_HANDLE object;
    CK_ATTRIBUTE_TYPE type;
    Bytes expected;
  };
  const Bytes no{CK_FALSE};
  const Case cases[] = {
      {"private key CKA_ALWAYS_AUTHENTICATE", privateKey_, CKA_ALWAYS_AUTHENTICATE, no},
      {"private key CKA_WRAP_WITH_TRUSTED", privateKey_, CKA_WRAP_WITH_TRUSTED, no},
      {"private key CKA_KEY_GEN_MECHANISM", privateKey_, CKA_KEY_GEN_MECHANISM,
       ulongBytes(CK_UNAVAILABLE_INFORMATION)},
      {"public key CKA_TRUSTED", publicKey_, CKA_TRUSTED, no},
      {"certificate CKA_TRUSTED", certificate_, CKA_TRUSTED, no},
      {"certificate CKA_CERTIFICATE_CATEGORY", certificate_, CKA_CERTIFICATE_CATEGORY, ulongBytes(0)},
      {"certificate CKA_URL", certificate_, CKA_URL, {}},
      {"certificate CKA_START_DATE", certificate_, CKA_START_DATE, {}},
      {"data CKA_OBJECT_ID", data_, CKA_OBJECT_ID, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer holds a "true" the module must overwrite, as RPC layers
    // that do not zero their buffers hand it over.
    Bytes buffer(16, 0x01);
    CK_ATTRIBUTE entry{c.type, buffer.data(), static_cast<CK_ULONG>(buffer.size())};
    ASSERT_RV(CKR_OK, p11()->C_GetAttributeValue(session_, c.object, &entry, 1));
    ASSERT_EQ(c.expected.size(), entry.ulValueLen);
    EXPECT_EQ(c.expected, Bytes(buffer.begin(), buffer.begin() + static_cast<long>(entry.ulValueLen)));
  }
}

TEST_F(HostileTest, TheLogHoldsNoSecretKeyValueAndNoPrivateComponent) {
  const std::string secret = "SECRET-KEY-VALUE-QWERTY";
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_ATTRIBUTE secretKey[] = {{CKA_CLASS, &cls, sizeof cls},
                              {CKA_VALUE, const_cast<char*>(secret.data()), secret.size()}};
  CK_OBJECT_HANDLE made = 0;
  // A secret key is accepted and never stored; its template is still logged.
  EXPECT_RV(CKR_OK, p11()->C_CreateObject(session_, secretKey, 2, &made));
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(session_, secretKey, 2));
  CK_ULONG found = 0;
  EXPECT_RV(CKR_OK, p11()->C_FindObjects(session_, &made, 1, &found));
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(session_));

  Bytes exponent(512);
  CK_ATTRIBUTE component{CKA_PRIVATE_EXPONENT, exponent.data(), static_cast<CK_ULONG>(exponent.size())};
  ASSERT_RV(CKR_OK, p11()->C_GetAttributeValue(session_, privateKey_, &component, 1));
  exponent.resize(component.ulValueLen);
  Bytes data(32, 'D');
  CK_ATTRIBUTE dataValue{CKA_VALUE, data.data(), static_cast<CK_ULONG>(data.size())};
  ASSERT_RV(CKR_OK, p11()->C_GetAttributeValue(session_, data_, &dataValue, 1));

  const std::string text = log();
  EXPECT_EQ(std::string::npos, text.find("QWERTY"));
  EXPECT_EQ(std::string::npos, text.find("some data")) << "a data object's value stays out of the log";
  // The hex dump writes each byte's high digits on one line.
  std::string highDigits;
  for (unsigned char b : exponent) highDigits += "0123456789ABCDEF"[b >> 4];
  EXPECT_EQ(std::string::npos, text.find(highDigits.substr(0, 40)));
}

}  // namespace
}  // namespace zudtest

namespace zudtest {
namespace {

// Every function that takes an input template refuses a value longer than
// the token can hold or match, before reading it: the buffers here are
// far shorter than the lengths claimed.
TEST_F(HostileTest, TemplateValuesAboveTheCapsAreRefusedUnread) {
  CK_BYTE small[8] = {};
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  for (CK_ULONG length : {wild, CK_ULONG{1528}, CK_ULONG{1} << 40}) {
    SCOPED_TRACE(length);
    CK_ATTRIBUTE label{CKA_LABEL, small, length};
    EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_FindObjectsInit(session_, &label, 1));
    EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_SetAttributeValue(session_, data_, &label, 1));
    CK_ATTRIBUTE create[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, label};
    CK_OBJECT_HANDLE made = 0;
    EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_CreateObject(session_, create, 3, &made));
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, label};
    CK_ATTRIBUTE privateTemplate[] = {label};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_GenerateKeyPair(session_, &mechanism, publicTemplate, 2,
                                                                    privateTemplate, 1, &publicKey, &privateKey));
  }
  CK_ATTRIBUTE value{CKA_VALUE, small, wild};
  EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_FindObjectsInit(session_, &value, 1));
  // Within the caps a search still works.
  CK_ATTRIBUTE label{CKA_LABEL, const_cast<char*>("note"), 4};
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(session_, &label, 1));
  CK_OBJECT_HANDLE found[2];
  CK_ULONG count = 0;
  EXPECT_RV(CKR_OK, p11()->C_FindObjects(session_, found, 2, &count));
  EXPECT_EQ(1u, count);
}

}  // namespace
}  // namespace zudtest

namespace zudtest {
namespace {

// A renewed self-signed certificate of the same key takes the place of the
// one it renews, under its handle; everything then answers for the new one.
TEST_F(HostileTest, ARenewedCertificateReplacesTheOldOne) {
  const Bytes oldSerial = value(session_, certificate_, CKA_SERIAL_NUMBER);
  X509Ptr renewed = makeCertificate("signer", "signer", key_, key_, 2);
  Bytes der = derOf(renewed.get());
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  std::string label = "renewed";
  CK_ATTRIBUTE entries[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                            {CKA_TOKEN, &yes, 1},
                            {CKA_LABEL, label.data(), label.size()},
                            {CKA_VALUE, der.data(), der.size()}};
  CK_OBJECT_HANDLE made = 0;
  ASSERT_RV(CKR_OK, p11()->C_CreateObject(session_, entries, 5, &made));
  EXPECT_EQ(certificate_, made);
  const Bytes newSerial = value(session_, made, CKA_SERIAL_NUMBER);
  EXPECT_NE(oldSerial, newSerial);
  EXPECT_EQ(der, value(session_, made, CKA_VALUE));
  EXPECT_EQ(1u, findClass(session_, CKO_CERTIFICATE).size());
  restart();
  CK_SESSION_HANDLE h = openSession(200);
  CK_OBJECT_HANDLE certificate = onlyOfClass(h, CKO_CERTIFICATE);
  EXPECT_EQ(newSerial, value(h, certificate, CKA_SERIAL_NUMBER));
  EXPECT_EQ(bytesOf(label), value(h, certificate, CKA_LABEL));
}

}  // namespace
}  // namespace zudtest
