#include "module/store/attribute_read.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

#include "common/ec_key.h"
#include "common/ossl_ptr.h"
#include "common/trace.h"
#include "module/store/der.h"
#include "module/store/descriptor.h"

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;

bool isKey(std::int32_t type) { return type == objTypePublicKey || type == objTypePrivateKey; }
bool isEcKey(const ObjectRecord& object) { return isKey(object.type) && object.keyType == CKK_EC; }
bool isRsaKey(const ObjectRecord& object) { return isKey(object.type) && object.keyType != CKK_EC; }

Bytes ulongValue(CK_ULONG v) {
  Bytes out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}
Bytes flagValue(bool v) { return Bytes{static_cast<unsigned char>(v ? CK_TRUE : CK_FALSE)}; }

// A big-endian key component without leading zero bytes.
CK_RV keyComponent(EVP_PKEY* key, const char* name, Bytes& out) {
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &raw)) return CKR_FUNCTION_FAILED;
  BignumPtr bn(raw);
  out.resize(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), out.data());
  return CKR_OK;
}

// What an attribute holds for an object: a value, or no value because the
// attribute does not apply, or the failure of a source.
struct Answer {
  CK_RV rv = CKR_OK;
  bool applies = true;
  Bytes value;
};

Answer none() {
  Answer a;
  a.applies = false;
  return a;
}
Answer value(Bytes v) {
  Answer a;
  a.value = std::move(v);
  return a;
}
Answer failure(CK_RV rv) {
  Answer a;
  a.rv = rv;
  return a;
}

// A descriptor field of an object it applies to: an absent or empty field
// is an empty value (length 0), not a missing attribute.
Answer descriptorField(const ObjectRecord& object, const char* key) {
  Bytes out;
  if (!descField(object.comment, key, out)) out.clear();
  return value(std::move(out));
}

Answer fromCertificate(const AttributeSources& sources, Bytes (*get)(X509*)) {
  X509* certificate = nullptr;
  CK_RV rv = sources.certificate ? sources.certificate(&certificate) : CKR_DEVICE_ERROR;
  if (rv != CKR_OK) return failure(rv);
  return value(get(certificate));
}

// The subject of a key: that of the certificate of its pair, or empty for a
// pair without a certificate (no certificate file to read).
Answer keySubject(const AttributeSources& sources) {
  Answer a = fromCertificate(sources, [](X509* c) { return derEncode(i2d_X509_NAME, X509_get_subject_name(c)); });
  return a.rv == CKR_DEVICE_ERROR ? value({}) : a;
}

Answer fromPrivateKey(const AttributeSources& sources, const char* component) {
  EVP_PKEY* key = nullptr;
  CK_RV rv = sources.privateKey ? sources.privateKey(&key) : CKR_USER_NOT_LOGGED_IN;
  if (rv != CKR_OK) return failure(rv);
  Answer a;
  a.rv = keyComponent(key, component, a.value);
  return a;
}

// A value of an EC key: a public key object's from its public key, a
// private key object's from its private key (at hand after login).
Answer fromEcKey(const ObjectRecord& object, const AttributeSources& sources,
                 std::vector<unsigned char> (*get)(const EVP_PKEY*)) {
  EVP_PKEY* key = nullptr;
  const bool publicObject = object.type == objTypePublicKey;
  const auto& source = publicObject ? sources.publicKey : sources.privateKey;
  CK_RV rv = source ? source(&key) : CKR_USER_NOT_LOGGED_IN;
  if (rv != CKR_OK) return failure(rv);
  Bytes out = get(key);
  return out.empty() ? failure(CKR_FUNCTION_FAILED) : value(std::move(out));
}

Bytes ecParamsOf(const EVP_PKEY* key) {
  const EcCurve* curve = ecCurveOfKey(key);
  return curve ? curve->oid : Bytes();
}

// The modulus bits of a public key: from the certificate of its pair, or,
// for a pair without a certificate, from the public key itself.
Answer modulusBits(const AttributeSources& sources) {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  PkeyPtr fromCertificate;
  if (sources.certificate && sources.certificate(&certificate) == CKR_OK) {
    fromCertificate.reset(X509_get_pubkey(certificate));
    key = fromCertificate.get();
  } else if (sources.publicKey) {
    CK_RV rv = sources.publicKey(&key);
    if (rv != CKR_OK) return failure(rv);
  }
  if (!key) return failure(CKR_DEVICE_ERROR);
  return value(ulongValue(static_cast<CK_ULONG>(EVP_PKEY_get_bits(key))));
}

Answer answer(const ObjectRecord& object, const AttributeSources& sources, CK_ATTRIBUTE_TYPE type) {
  const std::int32_t t = object.type;
  switch (type) {
    case CKA_CLASS:
      trace(1, "\tReading CKA_CLASS\n");
      return value(ulongValue(attrClassOf(t)));
    case CKA_TOKEN:
      trace(1, "\tReading CKA_TOKEN\n");
      return value(flagValue(true));
    case CKA_PRIVATE:
      trace(1, "\tReading CKA_PRIVATE\n");
      return value(flagValue(isKey(t)));
    case CKA_LABEL:
      trace(1, "\tReading CKA_LABEL\n");
      return descriptorField(object, descLabel);
    case CKA_APPLICATION:
      trace(1, "\tReading CKA_APPLICATION\n");
      return t == objTypeData ? descriptorField(object, descApplication) : none();
    case CKA_VALUE:
      // An EC private key's value d, read out after login as the RSA
      // private components are.
      if (isEcKey(object) && t == objTypePrivateKey) return fromEcKey(object, sources, ecPrivateValue);
      if (isCertificate(t)) {
        trace(1, "\tReading CKA_VALUE\n");
        return fromCertificate(sources, [](X509* c) { return derEncode(i2d_X509, c); });
      }
      if (t == objTypeData) {
        trace(1, "\tReading CKA_VALUE\n");
        Answer a;
        a.rv = sources.data ? sources.data(a.value) : CKR_DEVICE_ERROR;
        return a;
      }
      return none();
    case CKA_CERTIFICATE_TYPE:
      trace(1, "\tReading CKA_CERTIFICATE_TYPE\n");
      return isCertificate(t) ? value(ulongValue(CKC_X_509)) : none();
    case CKA_ISSUER:
    case CKA_SUBJECT:
      trace(1, "\tReading CKA_ISSUER CKA_SUBJECT\n");
      if (type == CKA_SUBJECT && isKey(t)) return keySubject(sources);
      if (!isCertificate(t)) return none();
      if (type == CKA_ISSUER) {
        return fromCertificate(sources, [](X509* c) { return derEncode(i2d_X509_NAME, X509_get_issuer_name(c)); });
      }
      return fromCertificate(sources, [](X509* c) { return derEncode(i2d_X509_NAME, X509_get_subject_name(c)); });
    case CKA_SERIAL_NUMBER:
      if (!isCertificate(t)) return none();
      trace(1, "\tReading CKA_SERIAL_NUMBER\n");
      return fromCertificate(sources, [](X509* c) { return derEncode(i2d_ASN1_INTEGER, X509_get0_serialNumber(c)); });
    case CKA_KEY_TYPE:
      trace(1, "\tReading CKA_KEY_TYPE\n");
      return isKey(t) ? value(ulongValue(object.keyType)) : none();
    case CKA_EC_PARAMS:
      trace(1, "\tReading CKA_EC_PARAMS\n");
      return isEcKey(object) ? fromEcKey(object, sources, ecParamsOf) : none();
    case CKA_EC_POINT:
      // On private keys too: clients look for the point there.
      trace(1, "\tReading CKA_EC_POINT\n");
      return isEcKey(object) ? fromEcKey(object, sources, ecPointOctetString) : none();
    case CKA_ID: {
      trace(1, "\tReading CKA_ID\n");
      Answer id = descriptorField(object, descId);
      if (!id.value.empty()) return id;
      return value(Bytes(object.mnemonic, object.mnemonic + std::strlen(object.mnemonic)));
    }
    case CKA_SENSITIVE:
    case CKA_DECRYPT:
    case CKA_UNWRAP:
    case CKA_SIGN_RECOVER:
    case CKA_ALWAYS_SENSITIVE:
      trace(1, "\tReading sensitive attribute\n");
      // RSA private keys decrypt (C_Decrypt); the other flags are false: the
      // components can be read, so the key is not and never was sensitive.
      return t == objTypePrivateKey ? value(flagValue(type == CKA_DECRYPT && isRsaKey(object))) : none();
    case CKA_ENCRYPT:
    case CKA_VERIFY_RECOVER:
    case CKA_WRAP:
    case CKA_VERIFY:
      trace(1, "\tReading Common Public Key Attributes\n");
      if (t != objTypePublicKey) return none();
      // Public keys verify, and RSA ones encrypt (C_Encrypt); the module
      // wraps no keys (C_WrapKey is not offered).
      return value(flagValue(type == CKA_VERIFY || (type == CKA_ENCRYPT && isRsaKey(object))));
    case CKA_SIGN:
      trace(1, "\tReading key sign\n");
      return t == objTypePrivateKey ? value(flagValue(true)) : none();
    case CKA_DERIVE:
    case CKA_LOCAL:
      trace(1, "\tReading CKA_DERIVE CKA_LOCAL\n");
      return isKey(t) ? value(flagValue(false)) : none();
    case CKA_START_DATE:
    case CKA_END_DATE:
      trace(1, "\tReading CKA_START_DATE CKA_END_DATE\n");
      return isKey(t) || isCertificate(t) ? value({}) : none();
    case CKA_MODULUS:
      trace(1, "\tReading key modulus\n");
      if (isRsaKey(object)) return fromPrivateKey(sources, OSSL_PKEY_PARAM_RSA_N);
      trace(1, "\tthe specified attribute for the object is invalid\n");
      return none();
    case CKA_MODULUS_BITS:
      trace(1, "\tReading key modulus bits\n");
      return t == objTypePublicKey && isRsaKey(object) ? modulusBits(sources) : none();
    case CKA_PUBLIC_EXPONENT:
      trace(1, "\tReading public exponent\n");
      return isRsaKey(object) ? fromPrivateKey(sources, OSSL_PKEY_PARAM_RSA_E) : none();
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT: {
      trace(1, "\tReading RSA Private Key object Attributes\n");
      if (t != objTypePrivateKey || !isRsaKey(object)) return none();
      const char* component = type == CKA_PRIVATE_EXPONENT ? OSSL_PKEY_PARAM_RSA_D
                              : type == CKA_PRIME_1        ? OSSL_PKEY_PARAM_RSA_FACTOR1
                              : type == CKA_PRIME_2        ? OSSL_PKEY_PARAM_RSA_FACTOR2
                              : type == CKA_EXPONENT_1     ? OSSL_PKEY_PARAM_RSA_EXPONENT1
                              : type == CKA_EXPONENT_2     ? OSSL_PKEY_PARAM_RSA_EXPONENT2
                                                           : OSSL_PKEY_PARAM_RSA_COEFFICIENT1;
      return fromPrivateKey(sources, component);
    }
    case CKA_EXTRACTABLE:
    case CKA_NEVER_EXTRACTABLE:
      trace(1, "\tReading extractable attribute\n");
      // The components are read out after login (export needs them), so a
      // private key is extractable and was never otherwise.
      return t == objTypePrivateKey ? value(flagValue(type == CKA_EXTRACTABLE)) : none();
    case CKA_MODIFIABLE:
      trace(1, "\tReading CKA_MODIFIABLE\n");
      return value(flagValue(false));
    // Standard attributes with a fixed answer for the classes they belong
    // to, so that no client takes a value it never got.
    case CKA_TRUSTED:
      trace(1, "\tReading CKA_TRUSTED\n");
      return isCertificate(t) || t == objTypePublicKey ? value(flagValue(false)) : none();
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN:
      trace(1, "\tReading certificate attribute\n");
      return isCertificate(t) ? value(ulongValue(0)) : none();
    case CKA_URL:
    case CKA_HASH_OF_SUBJECT_PUBLIC_KEY:
    case CKA_HASH_OF_ISSUER_PUBLIC_KEY:
      trace(1, "\tReading certificate attribute\n");
      return isCertificate(t) ? value({}) : none();
    case CKA_ALWAYS_AUTHENTICATE:
    case CKA_WRAP_WITH_TRUSTED:
      trace(1, "\tReading private key attribute\n");
      return t == objTypePrivateKey ? value(flagValue(false)) : none();
    case CKA_KEY_GEN_MECHANISM:
      trace(1, "\tReading CKA_KEY_GEN_MECHANISM\n");
      return isKey(t) ? value(ulongValue(CK_UNAVAILABLE_INFORMATION)) : none();
    case CKA_OBJECT_ID:
      trace(1, "\tReading CKA_OBJECT_ID\n");
      return t == objTypeData ? value({}) : none();
    default:
      trace(1, "\tUnknown attribute %ld\n", static_cast<long>(type));
      return none();
  }
}

bool isPrivateComponent(CK_ATTRIBUTE_TYPE type) {
  return type == CKA_PRIVATE_EXPONENT || type == CKA_PRIME_1 || type == CKA_PRIME_2 || type == CKA_EXPONENT_1 ||
         type == CKA_EXPONENT_2 || type == CKA_COEFFICIENT;
}

}  // namespace

CK_OBJECT_CLASS attrClassOf(std::int32_t type) {
  if (isCertificate(type)) return CKO_CERTIFICATE;
  if (type == objTypePublicKey) return CKO_PUBLIC_KEY;
  if (type == objTypePrivateKey) return CKO_PRIVATE_KEY;
  return CKO_DATA;
}

CK_RV attrRead(const ObjectRecord& object, const AttributeSources& sources, CK_ATTRIBUTE& attribute) {
  Answer a = answer(object, sources, attribute.type);
  if (a.rv != CKR_OK) return a.rv;
  // Unknown, or not one of the attributes of the object's class.
  if (!a.applies) {
    attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_ATTRIBUTE_TYPE_INVALID;
  }
  if (attribute.pValue && attribute.ulValueLen < a.value.size()) {
    attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    // The module keeps no stray streams: every file it opens is closed by
    // its owner, so the check finds nothing to close.
    if (!isPrivateComponent(attribute.type)) trace(1, "\nRunning checkFile ... rc = %d\n\n", 0);
    return CKR_BUFFER_TOO_SMALL;
  }
  if (attribute.pValue && !a.value.empty()) std::memcpy(attribute.pValue, a.value.data(), a.value.size());
  attribute.ulValueLen = a.value.size();
  // Only a certificate's value is shown: a data object's may be private.
  if (attribute.pValue && attribute.type == CKA_VALUE && isCertificate(object.type)) {
    trace(1, "      the certificate is:\n");
    traceDump(a.value.data(), static_cast<long>(a.value.size()), 5);
  }
  return CKR_OK;
}

}  // namespace zud
