/*
 * Helpers that check the module's RSA results with OpenSSL and find objects through the module's
 * Cryptoki functions. The hashing and DigestInfo helpers build inputs. The OpenSSL checks work on
 * an EVP_PKEY built from a modulus and exponent, which publicKeyOf reads from a key object. The
 * object helpers find handles by searching with C_FindObjects. Most failures show up as empty
 * bytes, a null key or false rather than as exceptions.
 */
#include "tests/support/rsa_check.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace zudtest {
namespace {

const Bytes sha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const Bytes sha256Prefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                            0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, zud::OsslDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, zud::OsslDeleter<OSSL_PARAM, OSSL_PARAM_free>>;

// Reads the bytes as a big-endian unsigned number; the result is null when OpenSSL cannot make it.
zud::BignumPtr bignum(const Bytes& bytes) {
  return zud::BignumPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

}  // namespace

Bytes digestInfo(const std::string& digestName, const Bytes& hash) {
  // Any name other than exactly "SHA1" gets the SHA-256 prefix. The hash is appended unchecked, so
  // its length must suit the chosen prefix.
  Bytes out = digestName == "SHA1" ? sha1Prefix : sha256Prefix;
  out.insert(out.end(), hash.begin(), hash.end());
  return out;
}

Bytes digestOf(const std::string& digestName, const std::string& message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  // An unknown name gives a null digest, so EVP_Digest fails with length left at 0 and the result
  // is empty.
  EVP_Digest(message.data(), message.size(), out.data(), &length, EVP_get_digestbyname(digestName.c_str()), nullptr);
  out.resize(length);
  return out;
}

bool signatureVerifies(EVP_PKEY* key, const std::string& digestName, const Bytes& digest, const Bytes& signature) {
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // With PKCS#1 padding and the digest set, OpenSSL builds and checks the DigestInfo itself.
  // `digest` must therefore be the raw hash, e.g. 32 bytes for SHA256, not the output of
  // digestInfo.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(digestName.c_str())) == 1 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

Bytes publicEncrypt(EVP_PKEY* key, const Bytes& message, int padding) {
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  std::size_t length = 0;
  // The first EVP_PKEY_encrypt, given a null buffer, only sets length to the most the output can
  // take; the second call writes the output and sets the actual length.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, message.data(), message.size()) <= 0) {
    return {};
  }
  Bytes out(length);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, message.data(), message.size()) <= 0) return {};
  out.resize(length);
  return out;
}

Bytes publicOperation(EVP_PKEY* key, const Bytes& signature) {
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The buffer holds the key's size in bytes, e.g. 256 for a 2048-bit modulus, and is cut to the
  // length OpenSSL reports.
  Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t length = out.size();
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
      EVP_PKEY_verify_recover(ctx.get(), out.data(), &length, signature.data(), signature.size()) != 1) {
    return {};
  }
  out.resize(length);
  return out;
}

zud::PkeyPtr rsaPublicKey(const Bytes& modulus, const Bytes& exponent) {
  zud::BignumPtr n = bignum(modulus), e = bignum(exponent);
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  // A null number, a missing builder or a failed push gives a null key.
  if (!n || !e || !builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  // Selecting EVP_PKEY_PUBLIC_KEY makes a key with no private part, good only for verifying and
  // encrypting.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return zud::PkeyPtr(key);
}

zud::PkeyPtr publicKeyOf(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
  // The first call, with null buffers, asks only for the lengths; the second fills buffers of
  // those sizes.
  CK_ATTRIBUTE lengths[] = {{CKA_MODULUS, nullptr, 0}, {CKA_PUBLIC_EXPONENT, nullptr, 0}};
  if (p11->C_GetAttributeValue(session, key, lengths, 2) != CKR_OK) return nullptr;
  Bytes modulus(lengths[0].ulValueLen), exponent(lengths[1].ulValueLen);
  CK_ATTRIBUTE values[] = {{CKA_MODULUS, modulus.data(), modulus.size()},
                           {CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()}};
  if (p11->C_GetAttributeValue(session, key, values, 2) != CKR_OK) return nullptr;
  return rsaPublicKey(modulus, exponent);
}

Bytes attributeBytes(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                     CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE a{type, nullptr, 0};
  // An attribute the module reports as unavailable gives an empty result, just as a failing call
  // does.
  if (p11->C_GetAttributeValue(session, object, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return {};
  }
  Bytes value(a.ulValueLen);
  a.pValue = value.data();
  // A failure here is recorded in the running test, but the sized buffer is still returned.
  if (p11->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) ADD_FAILURE() << "the attribute's value is not read";
  return value;
}

std::vector<CK_OBJECT_HANDLE> objectsMatching(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                              std::vector<CK_ATTRIBUTE> search) {
  std::vector<CK_OBJECT_HANDLE> found;
  // A failed C_FindObjectsInit returns an empty list without C_FindObjectsFinal, since no search
  // was started.
  if (p11->C_FindObjectsInit(session, search.data(), search.size()) != CKR_OK) return found;
  CK_OBJECT_HANDLE batch[64];
  CK_ULONG count = 0;
  // Handles come in batches of up to 64 until a call returns none or fails. Whatever came before a
  // failure is kept.
  while (p11->C_FindObjects(session, batch, 64, &count) == CKR_OK && count > 0) {
    found.insert(found.end(), batch, batch + count);
  }
  // Ends the search even after a failing C_FindObjects, so the session can start another one.
  p11->C_FindObjectsFinal(session);
  return found;
}

std::vector<CK_OBJECT_HANDLE> objectsOfClass(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                             CK_OBJECT_CLASS objectClass) {
  // objectClass lives until this call returns, which covers the whole search.
  return objectsMatching(p11, session, {{CKA_CLASS, &objectClass, sizeof objectClass}});
}

bool findKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE& privateKey,
                 CK_OBJECT_HANDLE& publicKey) {
  std::vector<CK_OBJECT_HANDLE> privateKeys = objectsOfClass(p11, session, CKO_PRIVATE_KEY);
  std::vector<CK_OBJECT_HANDLE> publicKeys = objectsOfClass(p11, session, CKO_PUBLIC_KEY);
  // There must be exactly one of each; when false is returned, the output handles are left
  // unchanged.
  if (privateKeys.size() != 1 || publicKeys.size() != 1) return false;
  privateKey = privateKeys[0];
  publicKey = publicKeys[0];
  return true;
}

}  // namespace zudtest
