/*
 * Converts between OpenSSL's DER-encoded ECDSA signatures and the fixed-width r || s form. Signing
 * asks OpenSSL for a DER signature, parses it, and pads r and s to the order's byte length.
 * Verification does the reverse: it rebuilds DER from the two halves before EVP_PKEY_verify. Both
 * work through a key context made in the module's library context, and both take their width from
 * half(), where a width of zero stops them before any signing work.
 */
#include "module/core/ecdsa_ops.h"

#include <openssl/ec.h>

#include <memory>
#include <vector>

#include "common/openssl_context.h"

namespace zud {
namespace {

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslDeleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The longest hash taken: SHA-512's.
constexpr std::size_t maxHash = 64;

// The length of r and of s: the order's in bytes. Keys reach here only
// from the token's files, on the curves it offers.
std::size_t half(const EVP_PKEY* key) {
  // Anything that is not an EC key, a null key included, gives 0, which both callers turn into
  // CKR_FUNCTION_FAILED.
  if (!key || !EVP_PKEY_is_a(key, "EC")) return 0;
  const int bits = EVP_PKEY_get_bits(key);
  // Rounds the bits up to whole bytes: 521 bits give (521 + 7) / 8 = 66 bytes, and 256 bits give
  // 32.
  return bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
}

}  // namespace

// For a 256-bit order this is 2 * 32 = 64 bytes.
std::size_t ecdsaSize(const EVP_PKEY* key) { return 2 * half(key); }

CK_RV ecdsaSign(EVP_PKEY* key, const unsigned char* hash, std::size_t hashLength, unsigned char* signature,
                std::size_t* signatureLength) {
  const std::size_t n = half(key);
  if (n == 0) return CKR_FUNCTION_FAILED;
  if (hashLength == 0 || hashLength > maxHash) return CKR_DATA_LEN_RANGE;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  std::size_t derLength = 0;
  // The first EVP_PKEY_sign, with a null buffer, only asks for the largest DER length; the second
  // writes the signature and sets derLength to its real length, which may be shorter.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_sign(ctx.get(), nullptr, &derLength, hash, hashLength) <= 0) {
    return CKR_FUNCTION_FAILED;
  }
  std::vector<unsigned char> der(derLength);
  if (EVP_PKEY_sign(ctx.get(), der.data(), &derLength, hash, hashLength) <= 0) return CKR_FUNCTION_FAILED;
  const unsigned char* p = der.data();
  // d2i advances p, not der.data(), so the vector still owns and frees the buffer.
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength)));
  const int width = static_cast<int>(n);
  // BN_bn2binpad pads with leading zeros up to width bytes and gives -1 for a longer value, so a
  // short r or s still fills its whole half; signature needs 2 * n bytes of room.
  if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), signature, width) != width ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), signature + n, width) != width) {
    return CKR_FUNCTION_FAILED;
  }
  *signatureLength = 2 * n;
  return CKR_OK;
}

CK_RV ecdsaVerify(EVP_PKEY* key, const unsigned char* hash, std::size_t hashLength, const unsigned char* signature,
                  std::size_t signatureLength) {
  const std::size_t n = half(key);
  if (n == 0) return CKR_FUNCTION_FAILED;
  if (hashLength == 0 || hashLength > maxHash) return CKR_DATA_LEN_RANGE;
  if (signatureLength != 2 * n) return CKR_SIGNATURE_LEN_RANGE;
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BignumPtr r(BN_bin2bn(signature, static_cast<int>(n), nullptr));
  BignumPtr s(BN_bin2bn(signature + n, static_cast<int>(n), nullptr));
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; on failure the BignumPtrs
  // still free them.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return CKR_FUNCTION_FAILED;
  r.release();  // now owned by sig
  s.release();
  unsigned char* der = nullptr;
  // With *der null, i2d_ECDSA_SIG allocates the DER buffer, which owned frees with OPENSSL_free.
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return CKR_FUNCTION_FAILED;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, [](unsigned char* q) { OPENSSL_free(q); });
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return CKR_FUNCTION_FAILED;
  // Any result but 1, an OpenSSL error (0 or less) included, is answered as an invalid signature.
  return EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLength), hash, hashLength) == 1
             ? CKR_OK
             : CKR_SIGNATURE_INVALID;
}

}  // namespace zud
