// Keys and certificates made for tests, in OpenSSL's default context.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "module/store/ossl_ptr.h"

namespace zudtest {

zud::PkeyPtr makeRsaKey(unsigned bits);

// A certificate for `key` with subject CN=`subject`, signed by `issuerKey`
// under CN=`issuer` (self-signed when both are the same).
zud::X509Ptr makeCertificate(EVP_PKEY* key, const std::string& subject, EVP_PKEY* issuerKey,
                             const std::string& issuer, long serial);

// An RSA key component (OSSL_PKEY_PARAM_RSA_* name), big-endian.
std::vector<unsigned char> rsaComponent(EVP_PKEY* key, const char* name);

// DER encodings.
std::vector<unsigned char> derOf(X509* certificate);
std::vector<unsigned char> derOf(const X509_NAME* name);

}  // namespace zudtest
