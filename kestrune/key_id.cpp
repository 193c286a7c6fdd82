/*
 * Computes key ids as the lower-case hex SHA-1 of an RSA modulus with its leading zero bytes
 * stripped, or of the DER public key for other key types. SHA-1 is fetched from the library's
 * OpenSSL context. Any failure yields an empty string, which callers take as no id.
 */
#include "kestrune/key_id.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include "common/openssl_context.h"
#include "common/ossl_ptr.h"
#include "kestrune/x509_util.h"

namespace kestrune {
namespace {

std::string sha1Text(const unsigned char* data, std::size_t length) {
  zud::MdPtr sha1(EVP_MD_fetch(zud::osslLibCtx(), "SHA1", nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!sha1 || EVP_Digest(data, length, digest, &size, sha1.get(), nullptr) != 1) return "";
  return hexText(digest, size);
}

}  // namespace

std::string keyIdOfModulus(const Bytes& modulus) {
  std::size_t start = 0;
  while (start < modulus.size() && modulus[start] == 0) ++start;
  // Stripping leading zeros makes a token's padded modulus (for example 00 C3 …) and OpenSSL's
  // minimal encoding give the same id.
  return sha1Text(modulus.data() + start, modulus.size() - start);
}

std::string keyIdOfKey(EVP_PKEY* key) {
  if (!key) return "";
  if (EVP_PKEY_is_a(key, "RSA")) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw) != 1) return "";
    zud::BignumPtr n(raw);
    // BN_num_bytes gives the minimal length, so this modulus has no leading zero byte to strip.
    Bytes modulus(BN_num_bytes(n.get()));
    BN_bn2bin(n.get(), modulus.data());
    return keyIdOfModulus(modulus);
  }
  const Bytes der = publicKeyDer(key);
  return der.empty() ? "" : sha1Text(der.data(), der.size());
}

}  // namespace kestrune
