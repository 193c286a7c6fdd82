// Elliptic-curve keys: generation on the three curves, their attributes,
// ECDSA signatures single-part and in parts checked by OpenSSL, the files and indexes they make, a
// token read the way a reader that knows only RSA keys reads it, and a
// login after the module is loaded again.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/module/object_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {
namespace {

const std::string pin = "1234";

struct Curve {
  const char* name;  // OpenSSL's
  Bytes oid;         // CKA_EC_PARAMS
  std::size_t half;  // bytes of r and of s
};
const std::vector<Curve> curves = {
    {"P-256", {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, 32},
    {"P-384", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22}, 48},
    {"P-521", {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23}, 66},
};

struct Mechanism {
  CK_MECHANISM_TYPE type;
  const char* digest;  // null: the data is a hash
};
const std::vector<Mechanism> mechanisms = {{CKM_ECDSA, nullptr},          {CKM_ECDSA_SHA1, "SHA1"},
                                           {CKM_ECDSA_SHA224, "SHA224"}, {CKM_ECDSA_SHA256, "SHA256"},
                                           {CKM_ECDSA_SHA384, "SHA384"}, {CKM_ECDSA_SHA512, "SHA512"}};

// An OpenSSL public key from the curve and the DER OCTET STRING point.
zud::PkeyPtr publicKeyFrom(const Curve& curve, const Bytes& pointDer) {
  std::size_t skip = pointDer.size() > 0x80 ? 3 : 2;  // tag, length (one or two bytes)
  if (pointDer.size() <= skip || pointDer[0] != 0x04) return nullptr;
  zud::ParamBldPtr build(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.name, 0);
  OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pointDer.data() + skip,
                                   pointDer.size() - skip);
  zud::ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  return zud::PkeyPtr(key);
}

// r || s as the DER ECDSA-Sig-Value OpenSSL verifies.
Bytes derSignature(const Bytes& rs) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const int half = static_cast<int>(rs.size() / 2);
  ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), half, nullptr), BN_bin2bn(rs.data() + half, half, nullptr));
  unsigned char* der = nullptr;
  int length = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

bool opensslVerifies(EVP_PKEY* key, const Bytes& hash, const Bytes& rs) {
  Bytes der = derSignature(rs);
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), der.data(), der.size(), hash.data(), hash.size()) == 1;
}

// The private key in a key file as `openssl pkey` reads it, with the
// legacy provider its traditional DES-CBC encryption needs; null when it
// does not decrypt with `passphrase`.
zud::PkeyPtr readKeyFile(const std::string& path, const std::string& passphrase) {
  const std::string command = "openssl pkey -provider legacy -provider default -in '" + path + "' -passin pass:" +
                              passphrase + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return nullptr;
  std::string pem;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) pem.append(buffer, n);
  if (::pclose(pipe) != 0) return nullptr;
  zud::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return zud::PkeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

class EcKeyTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    session_ = startOnEmptyToken();
  }
  CK_RV generate(const Bytes& params, const std::string& label, CK_OBJECT_HANDLE& publicKey,
                 CK_OBJECT_HANDLE& privateKey) {
    CK_MECHANISM mechanism{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_KEY_TYPE keyType = CKK_EC;
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_ATTRIBUTE> publicTemplate = {{CKA_KEY_TYPE, &keyType, sizeof keyType},
                                                {CKA_EC_PARAMS, const_cast<unsigned char*>(params.data()), params.size()},
                                                {CKA_VERIFY, &yes, sizeof yes},
                                                {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
                                                {CKA_TOKEN, &yes, sizeof yes}};
    std::vector<CK_ATTRIBUTE> privateTemplate = {{CKA_SIGN, &yes, sizeof yes}, {CKA_SENSITIVE, &yes, sizeof yes}};
    return p11()->C_GenerateKeyPair(session_, &mechanism, publicTemplate.data(), publicTemplate.size(),
                                    privateTemplate.data(), privateTemplate.size(), &publicKey, &privateKey);
  }
  Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    return attributeBytes(p11(), session_, object, type);
  }
  Bytes sign(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type, const Bytes& data) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    EXPECT_RV(CKR_OK, p11()->C_SignInit(session_, &mechanism, key));
    CK_ULONG length = 0;
    EXPECT_RV(CKR_OK, p11()->C_Sign(session_, const_cast<unsigned char*>(data.data()), data.size(), nullptr, &length));
    Bytes signature(length);
    EXPECT_RV(CKR_OK, p11()->C_Sign(session_, const_cast<unsigned char*>(data.data()), data.size(), signature.data(),
                                    &length));
    signature.resize(length);
    return signature;
  }
  // C_SignUpdate with the data in two parts, then C_SignFinal.
  CK_RV signInParts(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type, const Bytes& data, Bytes& signature) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    CK_RV rv = p11()->C_SignInit(session_, &mechanism, key);
    const std::size_t half = data.size() / 2;
    Bytes copy = data;
    if (rv == CKR_OK) rv = p11()->C_SignUpdate(session_, copy.data(), half);
    if (rv == CKR_OK) rv = p11()->C_SignUpdate(session_, copy.data() + half, copy.size() - half);
    signature.assign(200, 0);
    CK_ULONG length = signature.size();
    if (rv == CKR_OK) rv = p11()->C_SignFinal(session_, signature.data(), &length);
    signature.resize(rv == CKR_OK ? length : 0);
    return rv;
  }
  CK_RV verifyInParts(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type, const Bytes& data, const Bytes& signature) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    CK_RV rv = p11()->C_VerifyInit(session_, &mechanism, key);
    Bytes copy = data, sig = signature;
    if (rv == CKR_OK) rv = p11()->C_VerifyUpdate(session_, copy.data(), copy.size());
    if (rv == CKR_OK) rv = p11()->C_VerifyFinal(session_, sig.data(), sig.size());
    return rv;
  }
  CK_RV verify(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type, const Bytes& data, const Bytes& signature) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    CK_RV rv = p11()->C_VerifyInit(session_, &mechanism, key);
    if (rv != CKR_OK) return rv;
    return p11()->C_Verify(session_, const_cast<unsigned char*>(data.data()), data.size(),
                           const_cast<unsigned char*>(signature.data()), signature.size());
  }
  std::string file(const std::string& name) { return readFile(tokenDir("t") + "/" + name); }
  std::string mnemonicOf(CK_OBJECT_HANDLE key) {
    Bytes id = attribute(key, CKA_ID);  // no id given: the mnemonic stands for it
    return std::string(id.begin(), id.end());
  }

  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(EcKeyTest, EachCurveGeneratesSignsWithEachMechanismAndStoresItsFiles) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  for (const Curve& curve : curves) {
    SCOPED_TRACE(curve.name);
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    ASSERT_RV(CKR_OK, generate(curve.oid, curve.name, publicKey, privateKey));
    for (CK_OBJECT_HANDLE key : {publicKey, privateKey}) {
      EXPECT_EQ(ulongBytes(CKK_EC), attribute(key, CKA_KEY_TYPE));
      EXPECT_EQ(curve.oid, attribute(key, CKA_EC_PARAMS));
      EXPECT_TRUE(attribute(key, CKA_MODULUS).empty());
    }
    const Bytes point = attribute(publicKey, CKA_EC_POINT);
    EXPECT_EQ(point, attribute(privateKey, CKA_EC_POINT));
    EXPECT_EQ(curve.half, attribute(privateKey, CKA_VALUE).size());
    // ECDSA keys sign and verify; they neither encrypt nor decrypt.
    EXPECT_EQ(Bytes{CK_TRUE}, attribute(publicKey, CKA_VERIFY));
    EXPECT_EQ(Bytes{CK_FALSE}, attribute(publicKey, CKA_ENCRYPT));
    EXPECT_EQ(Bytes{CK_FALSE}, attribute(privateKey, CKA_DECRYPT));
    zud::PkeyPtr openssl = publicKeyFrom(curve, point);
    ASSERT_NE(nullptr, openssl);

    for (const Mechanism& m : mechanisms) {
      SCOPED_TRACE(m.type);
      const std::string message = "message for " + std::string(curve.name);
      const Bytes data = m.digest ? Bytes(message.begin(), message.end()) : digestOf("SHA256", message);
      const Bytes signature = sign(privateKey, m.type, data);
      EXPECT_EQ(2 * curve.half, signature.size());
      EXPECT_TRUE(opensslVerifies(openssl.get(), m.digest ? digestOf(m.digest, message) : data, signature));
      EXPECT_RV(CKR_OK, verify(publicKey, m.type, data, signature));
      Bytes bad = signature;
      bad[bad.size() - 1] ^= 1;
      EXPECT_RV(CKR_SIGNATURE_INVALID, verify(publicKey, m.type, data, bad));
      // In parts: the hash-and-sign mechanisms; CKM_ECDSA is single-part.
      Bytes parts;
      if (!m.digest) {
        EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, signInParts(privateKey, m.type, data, parts));
        continue;
      }
      ASSERT_RV(CKR_OK, signInParts(privateKey, m.type, data, parts));
      EXPECT_TRUE(opensslVerifies(openssl.get(), digestOf(m.digest, message), parts));
      EXPECT_RV(CKR_OK, verifyInParts(publicKey, m.type, data, parts));
      EXPECT_RV(CKR_SIGNATURE_INVALID, verifyInParts(publicKey, m.type, data, bad));
    }

    // The files: a traditional encrypted "EC PRIVATE KEY" that OpenSSL
    // reads with the PIN, and a "PUBLIC KEY"; both named by the point.
    const std::string mnemonic = mnemonicOf(publicKey);
    const std::string keyFile = file(mnemonic + ".key");
    EXPECT_EQ(0u, keyFile.find("-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-CBC,"));
    EXPECT_EQ(0u, file(mnemonic + ".pub").find("-----BEGIN PUBLIC KEY-----"));
    zud::PkeyPtr stored = readKeyFile(tokenDir("t") + "/" + mnemonic + ".key", pin);
    ASSERT_NE(nullptr, stored);
    EXPECT_TRUE(EVP_PKEY_is_a(stored.get(), "EC"));
    EXPECT_EQ(1, EVP_PKEY_eq(stored.get(), openssl.get()));
    EXPECT_EQ(nullptr, readKeyFile(tokenDir("t") + "/" + mnemonic + ".key", "9999"));
    // Listed in the EC indexes only.
    EXPECT_NE(std::string::npos, file("ec.private.key.index").find("mnemonic=" + mnemonic));
    EXPECT_NE(std::string::npos, file("ec.public.key.index").find("mnemonic=" + mnemonic));
    // An empty "private.key.index" is there all the same: without one, a
    // reader of the RSA-only format derives keys from certificates and the
    // ".key" files beside them.
    EXPECT_EQ("item=  0\r\n", file("private.key.index"));
  }
}

TEST_F(EcKeyTest, RefusesOtherCurvesAndWrongKeys) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  const Bytes secp256k1 = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x0A};
  EXPECT_RV(CKR_CURVE_NOT_SUPPORTED, generate(secp256k1, "k1", publicKey, privateKey));
  EXPECT_RV(CKR_CURVE_NOT_SUPPORTED, generate(Bytes{0x06, 0x08, 0x2A}, "cut", publicKey, privateKey));
  ASSERT_RV(CKR_OK, generate(curves[0].oid, "p256", publicKey, privateKey));
  // An RSA mechanism with an EC key, and ECDSA on the public key.
  CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0}, ecdsa{CKM_ECDSA, nullptr, 0};
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_SignInit(session_, &rsa, privateKey));
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_SignInit(session_, &ecdsa, publicKey));
  // CKM_ECDSA takes a hash: none, or one longer than SHA-512's, is refused.
  for (std::size_t length : {std::size_t{0}, std::size_t{65}}) {
    SCOPED_TRACE(length);
    ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &ecdsa, privateKey));
    Bytes data(length + 1, 7), signature(64);
    CK_ULONG signatureLength = signature.size();
    EXPECT_RV(CKR_DATA_LEN_RANGE,
              p11()->C_Sign(session_, data.data(), length, signature.data(), &signatureLength));
  }
  // The key lists the mechanisms with their flags and curve sizes.
  for (const Mechanism& m : mechanisms) {
    CK_MECHANISM_INFO info{};
    ASSERT_RV(CKR_OK, p11()->C_GetMechanismInfo(200, m.type, &info));
    EXPECT_EQ(256u, info.ulMinKeySize);
    EXPECT_EQ(521u, info.ulMaxKeySize);
    EXPECT_EQ(CKF_SIGN | CKF_VERIFY, info.flags & (CKF_SIGN | CKF_VERIFY | CKF_ENCRYPT | CKF_DECRYPT));
  }
}

// Keys made by OpenSSL and created through C_CreateObject: the public key
// with its point as the DER OCTET STRING and as the bare point, the private
// key from its value; the token's signature verifies with OpenSSL's key.
TEST_F(EcKeyTest, CreatedKeysTakeDerAndRawPointsAndSign) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  for (const Curve& curve : curves) {
    for (bool rawPoint : {false, true}) {
      SCOPED_TRACE(std::string(curve.name) + (rawPoint ? " raw point" : " DER point"));
      zud::PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.name));
      ASSERT_NE(nullptr, key);
      Bytes point(1 + 4 * curve.half), value(curve.half);
      std::size_t pointLength = 0;
      ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                                   point.size(), &pointLength));
      point.resize(pointLength);
      BIGNUM* d = nullptr;
      ASSERT_EQ(1, EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d));
      BN_bn2binpad(d, value.data(), static_cast<int>(value.size()));
      BN_free(d);
      Bytes der{0x04};
      if (point.size() >= 0x80) der.push_back(0x81);
      der.push_back(static_cast<unsigned char>(point.size()));
      der.insert(der.end(), point.begin(), point.end());
      const Bytes& given = rawPoint ? point : der;

      CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
      CK_KEY_TYPE ec = CKK_EC;
      CK_BBOOL yes = CK_TRUE;
      Bytes params = curve.oid;
      std::vector<CK_ATTRIBUTE> publicTemplate = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                                  {CKA_KEY_TYPE, &ec, sizeof ec},
                                                  {CKA_TOKEN, &yes, sizeof yes},
                                                  {CKA_EC_PARAMS, params.data(), params.size()},
                                                  {CKA_EC_POINT, const_cast<unsigned char*>(given.data()), given.size()}};
      std::vector<CK_ATTRIBUTE> privateTemplate = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                                   {CKA_KEY_TYPE, &ec, sizeof ec},
                                                   {CKA_SIGN, &yes, sizeof yes},
                                                   {CKA_EC_PARAMS, params.data(), params.size()},
                                                   {CKA_VALUE, value.data(), value.size()}};
      CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
      ASSERT_RV(CKR_OK, p11()->C_CreateObject(session_, publicTemplate.data(), publicTemplate.size(), &publicKey));
      ASSERT_RV(CKR_OK, p11()->C_CreateObject(session_, privateTemplate.data(), privateTemplate.size(), &privateKey));
      EXPECT_EQ(der, attribute(publicKey, CKA_EC_POINT));
      EXPECT_EQ(der, attribute(privateKey, CKA_EC_POINT));
      EXPECT_EQ(value, attribute(privateKey, CKA_VALUE));
      EXPECT_EQ(mnemonicOf(publicKey), mnemonicOf(privateKey));  // both named by the point
      const Bytes message = {1, 2, 3, 4};
      EXPECT_TRUE(opensslVerifies(key.get(), digestOf("SHA256", "\x01\x02\x03\x04"),
                                  sign(privateKey, CKM_ECDSA_SHA256, message)));
      EXPECT_RV(CKR_OK, p11()->C_DestroyObject(session_, publicKey));
      EXPECT_RV(CKR_OK, p11()->C_DestroyObject(session_, privateKey));
    }
  }
  // A point that is not on the curve, and a curve the token does not offer.
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  CK_KEY_TYPE ec = CKK_EC;
  Bytes params = curves[0].oid, badPoint(65, 0x11), k1 = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x0A};
  badPoint[0] = 0x04;
  std::vector<CK_ATTRIBUTE> bad = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                   {CKA_KEY_TYPE, &ec, sizeof ec},
                                   {CKA_EC_PARAMS, params.data(), params.size()},
                                   {CKA_EC_POINT, badPoint.data(), badPoint.size()}};
  CK_OBJECT_HANDLE object = 0;
  EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_CreateObject(session_, bad.data(), bad.size(), &object));
  bad[2] = {CKA_EC_PARAMS, k1.data(), k1.size()};
  EXPECT_RV(CKR_CURVE_NOT_SUPPORTED, p11()->C_CreateObject(session_, bad.data(), bad.size(), &object));
  bad.pop_back();
  EXPECT_RV(CKR_TEMPLATE_INCOMPLETE, p11()->C_CreateObject(session_, bad.data(), bad.size(), &object));
}

// A token with RSA and EC keys, read as a reader of the RSA-only format
// reads it: its indexes list RSA keys alone, each decrypting with the PIN
// into an RSA key; and the module itself finds both kinds after a restart.
TEST_F(EcKeyTest, RsaOnlyReadersSeeEveryRsaKeyAndNoEcKey) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  CK_OBJECT_HANDLE ecPublic = 0, ecPrivate = 0, rsaPublic = 0, rsaPrivate = 0;
  ASSERT_RV(CKR_OK, generate(curves[1].oid, "ec", ecPublic, ecPrivate));
  CK_MECHANISM rsaGeneration{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG bits = 1024;
  std::vector<CK_ATTRIBUTE> rsaPublicTemplate = {{CKA_MODULUS_BITS, &bits, sizeof bits}};
  CK_BBOOL yes = CK_TRUE;
  std::vector<CK_ATTRIBUTE> rsaPrivateTemplate = {{CKA_SIGN, &yes, sizeof yes}};
  ASSERT_RV(CKR_OK, p11()->C_GenerateKeyPair(session_, &rsaGeneration, rsaPublicTemplate.data(), 1,
                                             rsaPrivateTemplate.data(), 1, &rsaPublic, &rsaPrivate));
  const std::string ecMnemonic = mnemonicOf(ecPublic), rsaMnemonic = mnemonicOf(rsaPublic);
  for (const char* index : {"index", "public.key.index", "private.key.index", "data.index"}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(std::string::npos, file(index).find(ecMnemonic));
  }
  const std::string privateIndex = file("private.key.index");
  EXPECT_EQ(0u, privateIndex.find("item=  1"));
  EXPECT_NE(std::string::npos, privateIndex.find("mnemonic=" + rsaMnemonic));
  zud::PkeyPtr rsa = readKeyFile(tokenDir("t") + "/" + rsaMnemonic + ".key", pin);
  ASSERT_NE(nullptr, rsa);
  EXPECT_TRUE(EVP_PKEY_is_a(rsa.get(), "RSA"));
  EXPECT_EQ(0u, file(rsaMnemonic + ".pub").find("-----BEGIN RSA PUBLIC KEY-----"));

  // Loaded anew, the module finds both pairs and signs with the EC key.
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE ec = CKK_EC;
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_KEY_TYPE, &ec, sizeof ec}};
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(session_, search, 2));
  CK_OBJECT_HANDLE found[4];
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_FindObjects(session_, found, 4, &count));
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsFinal(session_));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(curves[1].oid, attribute(found[0], CKA_EC_PARAMS));
  EXPECT_EQ(2 * curves[1].half, sign(found[0], CKM_ECDSA_SHA384, Bytes{1, 2, 3}).size());
}

// The crash sweep of a process's first writer removes object files no
// index lists once they are old; EC key files are listed in the EC indexes
// and stay. The token is copied into a directory this process has not
// swept yet.
TEST_F(EcKeyTest, SweepKeepsEcKeyFiles) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  ASSERT_RV(CKR_OK, generate(curves[2].oid, "p521", publicKey, privateKey));
  const std::string mnemonic = mnemonicOf(publicKey);
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  std::filesystem::copy(tokenDir("t"), tokenDir("copy"));
  const std::string stray = tokenDir("copy") + "/0badf00d.key";
  writeFile(stray, "no index lists this");
  for (const std::string& name : {mnemonic + ".key", mnemonic + ".pub", std::string("0badf00d.key")}) {
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (tokenDir("copy") + "/" + name).c_str(), old, 0));
  }
  configure({{"C", tokenDir("copy")}});
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  // A write runs the sweep.
  ASSERT_RV(CKR_OK, generate(curves[0].oid, "p256", publicKey, privateKey));
  EXPECT_FALSE(fileExists(stray));
  EXPECT_TRUE(fileExists(tokenDir("copy") + "/" + mnemonic + ".key"));
  EXPECT_TRUE(fileExists(tokenDir("copy") + "/" + mnemonic + ".pub"));
}

// A PIN change re-encrypts the EC key files as it does the RSA ones.
TEST_F(EcKeyTest, PinChangeReencryptsEcKeys) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  ASSERT_RV(CKR_OK, generate(curves[0].oid, "p256", publicKey, privateKey));
  const std::string mnemonic = mnemonicOf(publicKey);
  std::string newPin = "5678";
  ASSERT_RV(CKR_OK, p11()->C_SetPIN(session_, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                    pin.size(), reinterpret_cast<CK_UTF8CHAR_PTR>(&newPin[0]), newPin.size()));
  const std::string path = tokenDir("t") + "/" + mnemonic + ".key";
  EXPECT_EQ(nullptr, readKeyFile(path, pin));
  zud::PkeyPtr stored = readKeyFile(path, newPin);
  ASSERT_NE(nullptr, stored);
  EXPECT_TRUE(EVP_PKEY_is_a(stored.get(), "EC"));
  EXPECT_EQ(64u, sign(privateKey, CKM_ECDSA_SHA256, Bytes{4, 5, 6}).size());
}

}  // namespace
}  // namespace zudtest
