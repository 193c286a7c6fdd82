// Key records: generation, search by id, removal, sizes, and the public key
// of a certificate.
#include "kestrune/keys.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/ec_key.h"
#include "common/openssl_context.h"
#include "kestrune/certificates.h"
#include "kestrune/errors.h"
#include "kestrune/key_id.h"
#include "kestrune/objects.h"
#include "kestrune/tokens.h"
#include "kestrune/x509_util.h"

namespace kestrune {
namespace {

// Zeroes a BIGNUM before freeing it. SecretBignumPtr uses it for the components rsaKeyFrom parses.
inline void bignumClearFree(BIGNUM* p) { BN_clear_free(p); }
using SecretBignumPtr = std::unique_ptr<BIGNUM, zud::OsslDeleter<BIGNUM, bignumClearFree>>;

// The big-endian bytes of a public exponent (3 -> 03, 65537 -> 01 00 01).
Bytes exponentBytes(uint32_t exponent) {
  Bytes bytes;
  // Walks the four bytes from the most significant one and skips zeros until the first non-zero
  // byte. For example, 65537 (00 01 00 01) yields 01 00 01.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char byte = static_cast<unsigned char>(exponent >> shift);
    if (byte != 0 || !bytes.empty()) bytes.push_back(byte);
  }
  return bytes;
}

int generateWork(TokenSession* session, const KeyGenParams& parameters, KeyObject** privateKey, KeyObject** publicKey) {
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  // Cryptoki takes any odd exponent above 1; modules may offer fewer.
  if (parameters.bits <= 0 || parameters.publicExponent < 3 || parameters.publicExponent % 2 == 0) {
    // Bits must be positive and the exponent odd and at least 3, so exponentBytes below never
    // returns an empty vector.
    return KESTRUNE_E_KEY_PARAMETERS;
  }
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  const CK_ULONG bits = static_cast<CK_ULONG>(parameters.bits);
  // The module's own limits (some answer a size out of range with a
  // general failure).
  CK_MECHANISM_INFO limits{};
  // The mechanism query uses the slot id in session->record, so the slot must be resolved first.
  if (!sessionSlot(*session)) return KESTRUNE_E_TOKEN_NOT_FOUND;
  if (p11->C_GetMechanismInfo(session->record.slotId, CKM_RSA_PKCS_KEY_PAIR_GEN, &limits) != CKR_OK) {
    return KESTRUNE_E_MECHANISM;
  }
  // A maximum of 0 is read as no upper limit. With limits 1024 to 4096, bits of 512 or 8192 give
  // KESTRUNE_E_KEY_PARAMETERS.
  if (bits < limits.ulMinKeySize || (limits.ulMaxKeySize != 0 && bits > limits.ulMaxKeySize)) {
    return KESTRUNE_E_KEY_PARAMETERS;
  }
  const Bytes exponent = exponentBytes(static_cast<uint32_t>(parameters.publicExponent));
  std::vector<CK_ATTRIBUTE> publicTemplate = {attrBool(CKA_TOKEN, true), attrUlong(CKA_MODULUS_BITS, bits),
                                              attr(CKA_PUBLIC_EXPONENT, exponent), attrBool(CKA_ENCRYPT, true),
                                              attrBool(CKA_VERIFY, true)};
  std::vector<CK_ATTRIBUTE> privateTemplate = {attrBool(CKA_TOKEN, true), attrBool(CKA_PRIVATE, true),
                                               attrBool(CKA_SENSITIVE, true), attrBool(CKA_SIGN, true),
                                               attrBool(CKA_DECRYPT, true)};
  CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicHandle = 0, privateHandle = 0;
  CK_RV rv = p11->C_GenerateKeyPair(session->handle, &mechanism, publicTemplate.data(), publicTemplate.size(),
                                    privateTemplate.data(), privateTemplate.size(), &publicHandle, &privateHandle);
  // When the module rejects the template values, the result is bad parameters rather than a module
  // failure.
  if (rv == CKR_ATTRIBUTE_VALUE_INVALID || rv == CKR_TEMPLATE_INCONSISTENT) return KESTRUNE_E_KEY_PARAMETERS;
  if (rv != CKR_OK) return kesCode(rv);

  // Both keys take the id of the modulus, and it is their label too.
  Bytes modulus;
  // The id comes from the modulus the token generated, by the same rule keyIdOfKey applies to a
  // certificate. A certificate for this key therefore gets the same CKA_ID.
  rv = objAttribute(*session, publicHandle, CKA_MODULUS, modulus);
  const std::string id = rv == CKR_OK ? keyIdOfModulus(modulus) : "";
  const Bytes idBytes(id.begin(), id.end());
  // A modulus that cannot be hashed becomes a general failure, so the pair is destroyed below.
  if (rv == CKR_OK && id.empty()) rv = CKR_FUNCTION_FAILED;
  // The loop stops at the first failing set; any failure then ends with both keys destroyed.
  for (CK_OBJECT_HANDLE key : {publicHandle, privateHandle}) {
    if (rv != CKR_OK) break;
    std::vector<CK_ATTRIBUTE> naming = {attr(CKA_ID, idBytes), attr(CKA_LABEL, id)};
    rv = p11->C_SetAttributeValue(session->handle, key, naming.data(), naming.size());
  }
  if (rv == CKR_OK) {
    // The public key DER is rebuilt from the token's attributes. If that yields nothing, the
    // records carry no public key.
    const Bytes publicDer = keyPublicDer(*session, publicHandle);
    *privateKey = keyObjectNew(session, privateHandle, CKO_PRIVATE_KEY, idBytes, publicDer);
    *publicKey = keyObjectNew(session, publicHandle, CKO_PUBLIC_KEY, idBytes, publicDer);
    if (*privateKey && *publicKey) return KESTRUNE_OK;
    // One record may have been made. Both are freed and both outputs set to null, so the caller
    // never receives half a pair.
    privateKeyFree(*privateKey);
    privateKeyFree(*publicKey);
    *privateKey = *publicKey = nullptr;
    rv = CKR_HOST_MEMORY;
  }
  // A pair without its id is taken back.
  p11->C_DestroyObject(session->handle, privateHandle);
  p11->C_DestroyObject(session->handle, publicHandle);
  return kesCode(rv);
}

// Removes the object from the token. The KeyObject record stays allocated and must still be freed.
// A handle of 0 marks a record with no token object, such as one made by certificatePublicKey.
int destroyWork(KeyObject* key) {
  if (!sessionKnown(key->session)) return KESTRUNE_E_SESSION;
  if (key->handle == 0) return KESTRUNE_E_KEY_NOT_FOUND;
  return kesCode(objDestroy(*key->session, key->handle));
}

// Takes the first private key with the id. The record holds that id and the public key DER rebuilt
// from the private key's own attributes.
int findWork(TokenContext* context, const ByteBuffer* keyId, KeyObject** key) {
  TokenSession* session = context->session;
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  const Bytes id = bytesOf(keyId);
  CK_OBJECT_HANDLE handle = 0;
  const int code = keyFindPrivate(*session, id, handle);
  if (code != KESTRUNE_OK) return code;
  *key = keyObjectNew(session, handle, CKO_PRIVATE_KEY, id, keyPublicDer(*session, handle));
  return *key ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
}

// The output block size of the key. It comes from the stored public key DER when present, so
// 2048-bit RSA gives 256. Otherwise it is the token's modulus length without leading zeros.
int outputSizeWork(const KeyObject* key, size_t* size) {
  if (key->publicKey.data && key->publicKey.length > 0) {
    const unsigned char* cursor = key->publicKey.data;
    zud::PkeyPtr pkey(
        d2i_PUBKEY_ex(nullptr, &cursor, static_cast<long>(key->publicKey.length), zud::osslLibCtx(), nullptr));
    if (!pkey) return KESTRUNE_E_CRYPTO;
    *size = static_cast<size_t>(EVP_PKEY_get_size(pkey.get()));
    return KESTRUNE_OK;
  }
  if (!sessionKnown(key->session)) return KESTRUNE_E_SESSION;
  Bytes modulus;
  const CK_RV rv = objAttribute(*key->session, key->handle, CKA_MODULUS, modulus);
  if (rv != CKR_OK) return kesCode(rv);
  std::size_t start = 0;
  while (start < modulus.size() && modulus[start] == 0) ++start;
  *size = modulus.size() - start;
  return KESTRUNE_OK;
}

// Builds a public key record from a certificate entry: handle 0, the entry's id and the DER public
// key of the certificate. It refers to no token object.
int certificateKeyWork(TokenContext* context, const CertListEntry* entry, KeyObject** key) {
  if (!entry || !entry->certificate) return KESTRUNE_E_CERT_NOT_FOUND;
  zud::X509Ptr certificate;
  const int code = certLoad(*entry->certificate, certificate);
  if (code != KESTRUNE_OK) return code;
  const Bytes publicDer = publicKeyDer(X509_get0_pubkey(certificate.get()));
  if (publicDer.empty()) return KESTRUNE_E_CERT_INVALID;
  const Bytes id = entry->id ? Bytes(entry->id, entry->id + entry->idLength) : Bytes();
  *key = keyObjectNew(context->session, 0, CKO_PUBLIC_KEY, id, publicDer);
  return *key ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
}

}  // namespace

// Pairs each Cryptoki RSA attribute with the OpenSSL parameter name of the same component.
const RsaComponentName rsaComponentNames[8] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
                                               {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
                                               {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
                                               {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
                                               {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
                                               {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
                                               {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
                                               {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};

// The record is zero-allocated, so unset buffers are empty and privateKeyFree can release a partly
// filled record. The id is always copied, even when empty; the public key only when it is not
// empty.
KeyObject* keyObjectNew(TokenSession* session, CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS keyClass, const Bytes& id,
                        const Bytes& publicKey) {
  auto* key = static_cast<KeyObject*>(std::calloc(1, sizeof(KeyObject)));
  if (!key) return nullptr;
  key->session = session;
  key->handle = handle;
  key->keyClass = keyClass;
  if (!bufferAssign(key->id, id) || (!publicKey.empty() && !bufferAssign(key->publicKey, publicKey))) {
    privateKeyFree(key);
    return nullptr;
  }
  return key;
}

// Builds an OpenSSL RSA key from big-endian component bytes. privatePart selects a key pair import
// instead of public-only. The numbers are zeroed when released, and any failure returns null.
zud::PkeyPtr rsaKeyFrom(const std::vector<RsaComponent>& components, bool privatePart) {
  zud::ParamBldPtr build(OSSL_PARAM_BLD_new());
  if (!build) return nullptr;
  std::vector<SecretBignumPtr> numbers;
  for (const RsaComponent& component : components) {
    numbers.emplace_back(BN_bin2bn(component.value->data(), static_cast<int>(component.value->size()), nullptr));
    if (!numbers.back() || OSSL_PARAM_BLD_push_BN(build.get(), component.name, numbers.back().get()) != 1) {
      return nullptr;
    }
  }
  zud::ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  zud::PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(zud::osslLibCtx(), "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, privatePart ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return zud::PkeyPtr(key);
}

CK_KEY_TYPE keyTypeOf(const TokenSession& session, CK_OBJECT_HANDLE key) {
  Bytes value;
  CK_KEY_TYPE type = CKK_RSA;
  // The attribute is taken as the raw bytes of a CK_KEY_TYPE. A value that cannot be read or has
  // the wrong size leaves the CKK_RSA default.
  if (objAttribute(session, key, CKA_KEY_TYPE, value) == CKR_OK && value.size() == sizeof type) {
    std::memcpy(&type, value.data(), sizeof type);
  }
  return type;
}

bool keyIsRsa(const KeyObject* key) {
  // The stored public key DER decides when present. Otherwise a record without a known session or
  // without a handle is taken as RSA, and the token's key type decides the rest.
  if (key->publicKey.data && key->publicKey.length > 0) {
    const unsigned char* cursor = key->publicKey.data;
    zud::PkeyPtr pkey(
        d2i_PUBKEY_ex(nullptr, &cursor, static_cast<long>(key->publicKey.length), zud::osslLibCtx(), nullptr));
    return pkey && EVP_PKEY_is_a(pkey.get(), "RSA");
  }
  return !sessionKnown(key->session) || key->handle == 0 || keyTypeOf(*key->session, key->handle) == CKK_RSA;
}

Bytes keyPublicDer(const TokenSession& session, CK_OBJECT_HANDLE key) {
  // Builds SubjectPublicKeyInfo DER from token attributes. An EC key uses its curve parameters and
  // point; any other key type is read as RSA modulus and exponent. Any failure gives empty bytes.
  if (keyTypeOf(session, key) == CKK_EC) {
    Bytes params, point;
    if (objAttribute(session, key, CKA_EC_PARAMS, params) != CKR_OK ||
        objAttribute(session, key, CKA_EC_POINT, point) != CKR_OK) {
      return Bytes();
    }
    const zud::EcCurve* curve = zud::ecCurveOfParams(params.data(), params.size());
    zud::PkeyPtr pkey =
        curve ? zud::ecPublicFromPoint(*curve, zud::ecPointFromAttribute(*curve, point.data(), point.size())) : nullptr;
    return pkey ? publicKeyDer(pkey.get()) : Bytes();
  }
  Bytes modulus, exponent;
  if (objAttribute(session, key, CKA_MODULUS, modulus) != CKR_OK ||
      objAttribute(session, key, CKA_PUBLIC_EXPONENT, exponent) != CKR_OK) {
    return Bytes();
  }
  zud::PkeyPtr pkey = rsaKeyFrom({{OSSL_PKEY_PARAM_RSA_N, &modulus}, {OSSL_PKEY_PARAM_RSA_E, &exponent}}, false);
  return pkey ? publicKeyDer(pkey.get()) : Bytes();
}

int keyFindPrivate(const TokenSession& session, const Bytes& id, CK_OBJECT_HANDLE& key) {
  std::vector<CK_OBJECT_HANDLE> found;
  const CK_RV rv = objFindById(session, CKO_PRIVATE_KEY, id, found);
  if (rv != CKR_OK) return kesCode(rv);
  if (found.empty()) return KESTRUNE_E_KEY_NOT_FOUND;
  // When several private keys share the id, the first one found is used.
  key = found.front();
  return KESTRUNE_OK;
}

}  // namespace kestrune

using namespace kestrune;

extern "C" {

int keyPairGenerate(TokenSession* session, int reserved, const KeyGenParams* parameters, KeyObject** privateKey,
                    KeyObject** publicKey) {
  (void)reserved;
  if (!parameters || !privateKey || !publicKey) return KESTRUNE_E_ARGUMENTS;
  *privateKey = *publicKey = nullptr;
  return kesGuard([&] { return generateWork(session, *parameters, privateKey, publicKey); });
}

int privateKeyDestroy(KeyObject* key, int flags) {
  (void)flags;
  if (!key) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return destroyWork(key); });
}

int publicKeyDestroy(KeyObject* key) {
  if (!key) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return destroyWork(key); });
}

void privateKeyFree(KeyObject* key) {
  if (!key) return;
  // Both buffers are wiped and freed before the record. Public key records are released the same
  // way.
  bufferFree(&key->id);
  bufferFree(&key->publicKey);
  std::free(key);
}

void publicKeyFree(KeyObject* key) { privateKeyFree(key); }

int privateKeyFind(TokenContext* context, const ByteBuffer* keyId, KeyObject** key) {
  if (!context || !keyId || !key) return KESTRUNE_E_ARGUMENTS;
  *key = nullptr;
  return kesGuard([&] { return findWork(context, keyId, key); });
}

int keyOutputSize(const KeyObject* key, size_t* size) {
  if (!key || !size) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return outputSizeWork(key, size); });
}

int certificatePublicKey(TokenContext* context, const CertListEntry* entry, KeyObject** key) {
  // entry is not checked here; inside the guard a null entry gives KESTRUNE_E_CERT_NOT_FOUND.
  if (!context || !key) return KESTRUNE_E_ARGUMENTS;
  *key = nullptr;
  return kesGuard([&] { return certificateKeyWork(context, entry, key); });
}

}  // extern "C"
