#include "tests/support/test_pki.h"

#include <openssl/bn.h>

#include <openssl/rsa.h>

namespace zudtest {

zud::PkeyPtr makeRsaKey(unsigned bits) {
  return zud::PkeyPtr(EVP_RSA_gen(bits));
}

zud::X509Ptr makeCertificate(EVP_PKEY* key, const std::string& subject, EVP_PKEY* issuerKey,
                             const std::string& issuer, long serial) {
  zud::X509Ptr certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  auto cn = [](X509_NAME* name, const std::string& value) {
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                               -1, 0);
  };
  cn(X509_get_subject_name(certificate.get()), subject);
  cn(X509_get_issuer_name(certificate.get()), issuer);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return certificate;
}

std::vector<unsigned char> rsaComponent(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  std::vector<unsigned char> out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

std::vector<unsigned char> derOf(X509* certificate) {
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
