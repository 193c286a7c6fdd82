/*
 * OpenSSL helpers for test expectations: a fresh RSA key, one RSA component as big-endian bytes,
 * and DER encodings of certificates and names.
 */
#include "tests/support/test_pki.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

namespace zudtest {

zud::PkeyPtr makeRsaKey(unsigned bits) { return zud::PkeyPtr(EVP_RSA_gen(bits)); }

std::vector<unsigned char> rsaComponent(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  // BN_num_bytes gives the minimal length, so leading zero bytes are dropped.
  std::vector<unsigned char> out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

std::vector<unsigned char> derOf(X509* certificate) {
  // The first i2d call only measures the length; the second writes the bytes and advances p.
  std::vector<unsigned char> out(static_cast<std::size_t>(i2d_X509(certificate, nullptr)));
  unsigned char* p = out.data();
  i2d_X509(certificate, &p);
  return out;
}

std::vector<unsigned char> derOf(const X509_NAME* name) {
  std::vector<unsigned char> out(static_cast<std::size_t>(i2d_X509_NAME(name, nullptr)));
  unsigned char* p = out.data();
  i2d_X509_NAME(name, &p);
  return out;
}

}  // namespace zudtest
