#include "module/core/ecdsa_ops.h"

#include <openssl/ec.h>

#include <memory>
#include <vector>

#include "common/openssl_context.h"

namespace zud {
namespace {

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslDeleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The longest hash CKM_ECDSA takes: SHA-512's.
constexpr std::size_t maxHash = 64;

struct EcdsaHash {
  CK_MECHANISM_TYPE mechanism;
  const char* digest;  // null: the data is the hash
};
constexpr EcdsaHash hashes[] = {{CKM_ECDSA, nullptr},
                                {CKM_ECDSA_SHA1, "SHA1"},
                                {CKM_ECDSA_SHA224, "SHA224"},
                                {CKM_ECDSA_SHA256, "SHA256"},
                                {CKM_ECDSA_SHA384, "SHA384"},
                                {CKM_ECDSA_SHA512, "SHA512"}};

const EcdsaHash* hashOf(CK_MECHANISM_TYPE mechanism) {
  for (const EcdsaHash& h : hashes) {
    if (h.mechanism == mechanism) return &h;
  }
  return nullptr;
}

// The hash to sign: the data itself for CKM_ECDSA, else its digest.
CK_RV hashToSign(CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t length,
                 std::vector<unsigned char>& hash) {
  const EcdsaHash* h = hashOf(mechanism);
  if (!h) return CKR_MECHANISM_INVALID;
  if (!h->digest) {
    if (length == 0 || length > maxHash) return CKR_DATA_LEN_RANGE;
    hash.assign(data, data + length);
    return CKR_OK;
  }
  MdPtr md(EVP_MD_fetch(osslLibCtx(), h->digest, nullptr));
  unsigned int size = 0;
  hash.resize(EVP_MAX_MD_SIZE);
  if (!md || !EVP_Digest(data, length, hash.data(), &size, md.get(), nullptr)) return CKR_FUNCTION_FAILED;
  hash.resize(size);
  return CKR_OK;
}

// The length of r and of s: the order's in bytes. Keys reach here only
// from the token's files, on the curves it offers; the size is taken from
// the key itself, as it is on every signature.
std::size_t half(const EVP_PKEY* key) {
  if (!key || !EVP_PKEY_is_a(key, "EC")) return 0;
  const int bits = EVP_PKEY_get_bits(key);
  return bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
}

}  // namespace

bool ecdsaMechanism(CK_MECHANISM_TYPE mechanism) { return hashOf(mechanism) != nullptr; }

std::size_t ecdsaSize(const EVP_PKEY* key) { return 2 * half(key); }

CK_RV ecdsaSign(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t dataLength,
                unsigned char* signature, std::size_t* signatureLength) {
  const std::size_t n = half(key);
  if (n == 0) return CKR_FUNCTION_FAILED;
  std::vector<unsigned char> hash;
  if (CK_RV rv = hashToSign(mechanism, data, dataLength, hash)) return rv;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  std::size_t derLength = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &derLength, hash.data(), hash.size()) <= 0) {
    return CKR_FUNCTION_FAILED;
  }
  std::vector<unsigned char> der(derLength);
  if (EVP_PKEY_sign(ctx.get(), der.data(), &derLength, hash.data(), hash.size()) <= 0) return CKR_FUNCTION_FAILED;
  const unsigned char* p = der.data();
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength)));
  if (!sig) return CKR_FUNCTION_FAILED;
  const int width = static_cast<int>(n);
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), signature, width) != width ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), signature + n, width) != width) {
    return CKR_FUNCTION_FAILED;
  }
  *signatureLength = 2 * n;
  return CKR_OK;
}

bool ecdsaVerify(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t dataLength,
                 const unsigned char* signature, std::size_t signatureLength) {
  const std::size_t n = half(key);
  std::vector<unsigned char> hash;
  if (n == 0 || signatureLength != 2 * n || hashToSign(mechanism, data, dataLength, hash) != CKR_OK) return false;
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BignumPtr r(BN_bin2bn(signature, static_cast<int>(n), nullptr));
  BignumPtr s(BN_bin2bn(signature + n, static_cast<int>(n), nullptr));
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return false;
  r.release();  // now owned by sig
  s.release();
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, [](unsigned char* q) { OPENSSL_free(q); });
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLength), hash.data(), hash.size()) == 1;
}

}  // namespace zud
