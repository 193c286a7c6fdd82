#include "module/core/rsa_ops.h"

#include <openssl/bn.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "common/openssl_context.h"

namespace zud {
namespace {

using SigPtr = std::unique_ptr<X509_SIG, OsslDeleter<X509_SIG, X509_SIG_free>>;

// True when the bytes are a DER DigestInfo.
bool isDigestInfo(const unsigned char* data, std::size_t length) {
  const unsigned char* p = data;
  SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(length)));
  return sig != nullptr;
}

// The private-key operation with the given padding; with `sha1Hash` set the
// 20 bytes are first wrapped in the SHA-1 DigestInfo.
CK_RV privateOperation(EVP_PKEY* key, int padding, bool sha1Hash, const unsigned char* data, std::size_t dataLength,
                       unsigned char* signature, std::size_t* signatureLength) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0) {
    return CKR_FUNCTION_FAILED;
  }
  if (sha1Hash) {
    MdPtr sha1(EVP_MD_fetch(osslLibCtx(), "SHA1", nullptr));
    if (!sha1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), sha1.get()) <= 0) return CKR_FUNCTION_FAILED;
  }
  std::size_t length = rsaSize(key);
  if (EVP_PKEY_sign(ctx.get(), signature, &length, data, dataLength) <= 0 || length == 0) {
    return CKR_FUNCTION_FAILED;
  }
  *signatureLength = length;
  return CKR_OK;
}

// OpenSSL 3.2 and later answer a bad PKCS#1 v1.5 decryption padding with
// random bytes unless told otherwise; the token reports the failure instead.
// Versions without the parameter fail on a bad padding anyway.
bool explicitRejection(EVP_PKEY_CTX* ctx) {
  static const char name[] = "rsa_pkcs1_implicit_rejection";
  const OSSL_PARAM* settable = EVP_PKEY_CTX_settable_params(ctx);
  if (!settable || !OSSL_PARAM_locate_const(settable, name)) return true;
  unsigned int implicit = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(name, &implicit), OSSL_PARAM_construct_end()};
  return EVP_PKEY_CTX_set_params(ctx, params) > 0;
}

}  // namespace

std::size_t rsaSize(const EVP_PKEY* key) {
  int size = EVP_PKEY_get_size(key);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

CK_RV rsaSign(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t dataLength,
              unsigned char* signature, std::size_t* signatureLength) {
  const std::size_t size = rsaSize(key);
  if (dataLength == Sha1Digest::size && !isDigestInfo(data, dataLength)) {
    return privateOperation(key, RSA_PKCS1_PADDING, true, data, dataLength, signature, signatureLength);
  }
  switch (mechanism) {
    case CKM_RSA_PKCS:
      // Compared without adding to the caller's length, which may be near
      // the top of its range.
      if (size < 11 || dataLength > size - 11) return CKR_DATA_LEN_RANGE;
      return privateOperation(key, RSA_PKCS1_PADDING, false, data, dataLength, signature, signatureLength);
    case CKM_RSA_X_509:
      if (dataLength > size) return CKR_DATA_LEN_RANGE;
      return privateOperation(key, RSA_NO_PADDING, false, data, dataLength, signature, signatureLength);
    default:
      return CKR_MECHANISM_INVALID;
  }
}

CK_RV rsaDecrypt(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* encrypted,
                 std::size_t encryptedLength, unsigned char* plain, std::size_t* plainLength) {
  int padding = RSA_NO_PADDING;
  switch (mechanism) {
    case CKM_RSA_PKCS: padding = RSA_PKCS1_PADDING; break;
    case CKM_RSA_X_509: padding = RSA_NO_PADDING; break;
    default: return CKR_MECHANISM_INVALID;
  }
  const std::size_t size = rsaSize(key);
  if (encryptedLength != size) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
      (padding == RSA_PKCS1_PADDING && !explicitRejection(ctx.get()))) {
    return CKR_FUNCTION_FAILED;
  }
  std::size_t length = size;
  if (EVP_PKEY_decrypt(ctx.get(), plain, &length, encrypted, encryptedLength) <= 0) {
    return CKR_ENCRYPTED_DATA_INVALID;
  }
  *plainLength = length;
  return CKR_OK;
}

bool rsaVerifySha1(EVP_PKEY* key, const unsigned char* hash, std::size_t hashLength, const unsigned char* signature,
                   std::size_t signatureLength) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  MdPtr sha1(EVP_MD_fetch(osslLibCtx(), "SHA1", nullptr));
  return ctx && sha1 && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), sha1.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), signature, signatureLength, hash, hashLength) == 1;
}

PkeyPtr rsaGenerate(unsigned bits) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(osslLibCtx(), "RSA", nullptr));
  BignumPtr exponent(BN_new());
  EVP_PKEY* key = nullptr;
  if (!ctx || !exponent || !BN_set_word(exponent.get(), RSA_F4) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &key) <= 0) {
    return nullptr;
  }
  return PkeyPtr(key);
}

Sha1Digest::Sha1Digest() : context_(EVP_MD_CTX_new()) {}

Sha1Digest::~Sha1Digest() { EVP_MD_CTX_free(context_); }

bool Sha1Digest::init() {
  MdPtr sha1(EVP_MD_fetch(osslLibCtx(), "SHA1", nullptr));
  return context_ && sha1 && EVP_DigestInit_ex(context_, sha1.get(), nullptr) == 1;
}

bool Sha1Digest::update(const void* data, std::size_t length) {
  return context_ && EVP_MD_CTX_get0_md(context_) && EVP_DigestUpdate(context_, data, length) == 1;
}

bool Sha1Digest::final(unsigned char* out) {
  unsigned int length = 0;
  bool ok = context_ && EVP_MD_CTX_get0_md(context_) && EVP_DigestFinal_ex(context_, out, &length) == 1 &&
            length == size;
  if (context_) EVP_MD_CTX_reset(context_);
  return ok;
}

}  // namespace zud
