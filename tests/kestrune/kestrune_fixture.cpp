#include "tests/kestrune/kestrune_fixture.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/module_fixture.h"
#include "tests/support/test_pki.h"

namespace kestest {
namespace {

const char* const softhsmModule = "/usr/lib/softhsm/libsofthsm2.so";

}  // namespace

const char* const pin = "1234";

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::zud ? "zudP11" : "SoftHSM2";
}

bool prepareStore(Backend backend, const zudtest::TempDir& home, std::string& why) {
  ::setenv("ZUDP11PATH", home.path().c_str(), 1);
  if (backend == Backend::zud) {
    const std::string token = home.file("store");
    std::filesystem::create_directories(token);
    zudtest::writeFile(home.file("zudP11.cfg"), "TOKID=Store,TOKPATH=" + token + "\n");
    zudtest::writeFile(home.file("zudVirtualP11.cfg"), std::string("P11ID=zud,P11DLL=") + ZUD_MODULE_PATH + "\n");
    return true;
  }
  if (std::system("command -v softhsm2-util >/dev/null 2>&1") != 0 || !zudtest::fileExists(softhsmModule)) {
    why = "SoftHSM2 is not installed";
    return false;
  }
  const std::string tokens = home.file("softhsm-tokens");
  std::filesystem::create_directories(tokens);
  zudtest::writeFile(home.file("softhsm2.conf"),
                     "directories.tokendir = " + tokens + "\nobjectstore.backend = file\nlog.level = ERROR\n");
  ::setenv("SOFTHSM2_CONF", home.file("softhsm2.conf").c_str(), 1);
  const std::string command =
      std::string("softhsm2-util --init-token --free --label Store --pin ") + pin + " --so-pin 5678 >/dev/null";
  if (std::system(command.c_str()) != 0) {
    why = "softhsm2-util could not make a token";
    return false;
  }
  zudtest::writeFile(home.file("zudVirtualP11.cfg"), std::string("P11ID=softhsm,P11DLL=") + softhsmModule + "\n");
  return true;
}

std::string ruleId(EVP_PKEY* key) {
  // RSA: the SHA-1 of the modulus; other keys: of the DER SubjectPublicKeyInfo.
  Bytes hashed;
  if (EVP_PKEY_is_a(key, "RSA")) {
    hashed = zudtest::rsaComponent(key, OSSL_PKEY_PARAM_RSA_N);
  } else {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length > 0) hashed.assign(der, der + length);
    OPENSSL_free(der);
  }
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(hashed.data(), hashed.size(), digest);
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : digest) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

ByteBuffer buffer(const Bytes& value) { return ByteBuffer{const_cast<unsigned char*>(value.data()), value.size()}; }

void KestruneTest::SetUp() {
  std::string why;
  if (!prepareStore(GetParam(), home_, why)) GTEST_SKIP() << why;
  openToken();
}

void KestruneTest::TearDown() {
  closeStore();
  ::unsetenv("ZUDP11PATH");
  ::unsetenv("SOFTHSM2_CONF");
}

void KestruneTest::openToken() {
  ASSERT_EQ(KESTRUNE_OK, storeOpen());
  context_ = tokenContextNew();
  ASSERT_NE(nullptr, context_);
  ASSERT_EQ(KESTRUNE_OK, tokenOpen("Store", context_));
  // On an empty zudP11 token the first login sets the PIN.
  ASSERT_EQ(KESTRUNE_OK, tokenLogin(session(), pin, std::strlen(pin)));
}

void KestruneTest::closeStore() {
  raw_ = 0;
  if (context_) {
    tokenSessionClose(context_);
    tokenContextFree(context_);
    context_ = nullptr;
  }
  storeClose();
}

CK_FUNCTION_LIST_PTR KestruneTest::p11() const {
  // The library's module: dlopen of the same path gives the same instance.
  static zudtest::LoadedModule* module = new zudtest::LoadedModule(ZUD_VIRTUAL_MODULE_PATH);
  return module->functions();
}

CK_SESSION_HANDLE KestruneTest::rawSession() {
  if (raw_) return raw_;
  CK_ULONG count = 0;
  EXPECT_EQ(CKR_OK, p11()->C_GetSlotList(CK_TRUE, nullptr, &count));
  std::vector<CK_SLOT_ID> slots(count);
  EXPECT_EQ(CKR_OK, p11()->C_GetSlotList(CK_TRUE, slots.data(), &count));
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    if (p11()->C_GetTokenInfo(slot, &info) != CKR_OK || std::memcmp(info.label, "Store ", 6) != 0) continue;
    EXPECT_EQ(CKR_OK, p11()->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &raw_));
    // The library has logged in to the token already.
    const CK_RV rv = p11()->C_Login(raw_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)), 4);
    EXPECT_TRUE(rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) << zud::ckrName(rv);
    break;
  }
  EXPECT_NE(0u, raw_) << "no token Store";
  return raw_;
}

CK_OBJECT_HANDLE KestruneTest::createPrivateKey(EVP_PKEY* key, const Bytes& id, const std::string& label) {
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
                         OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  const CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                     CKA_PRIME_2, CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};
  std::vector<Bytes> values;
  for (const char* name : names) values.push_back(zudtest::rsaComponent(key, name));
  CK_OBJECT_CLASS objectClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE keyType = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  std::vector<CK_ATTRIBUTE> attributes = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                          {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                          {CKA_TOKEN, &yes, sizeof yes},
                                          {CKA_PRIVATE, &yes, sizeof yes},
                                          {CKA_DECRYPT, &yes, sizeof yes},
                                          {CKA_SIGN, &yes, sizeof yes},
                                          {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
                                          {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()}};
  for (std::size_t i = 0; i < values.size(); ++i) attributes.push_back({types[i], values[i].data(), values[i].size()});
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(CKR_OK, p11()->C_CreateObject(rawSession(), attributes.data(), attributes.size(), &object));
  return object;
}

CK_OBJECT_HANDLE KestruneTest::createCertificate(X509* certificate, const Bytes& id, const std::string& label) {
  const Bytes value = zudtest::derOf(certificate);
  Bytes subject = zudtest::derOf(X509_get_subject_name(certificate));
  CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                               {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                               {CKA_TOKEN, &yes, sizeof yes},
                               {CKA_SUBJECT, subject.data(), subject.size()},
                               {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
                               {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()},
                               {CKA_VALUE, const_cast<unsigned char*>(value.data()), value.size()}};
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(CKR_OK, p11()->C_CreateObject(rawSession(), attributes, 7, &object));
  return object;
}

std::size_t KestruneTest::countObjects(CK_OBJECT_CLASS objectClass) {
  CK_ATTRIBUTE search = {CKA_CLASS, &objectClass, sizeof objectClass};
  EXPECT_EQ(CKR_OK, p11()->C_FindObjectsInit(rawSession(), &search, 1));
  CK_OBJECT_HANDLE found[256];
  CK_ULONG count = 0;
  EXPECT_EQ(CKR_OK, p11()->C_FindObjects(rawSession(), found, 256, &count));
  EXPECT_EQ(CKR_OK, p11()->C_FindObjectsFinal(rawSession()));
  return count;
}

}  // namespace kestest
