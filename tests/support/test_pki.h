// Key components and DER encodings of OpenSSL objects, for test expectations.
// (The shared test keys and certificates come from token_builder.h.)
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "common/ossl_ptr.h"

namespace zudtest {

// A fresh RSA key of `bits` (the shared 1024-bit test keys are testKey()).
zud::PkeyPtr makeRsaKey(unsigned bits);

// An RSA key component (OSSL_PKEY_PARAM_RSA_* name), big-endian.
std::vector<unsigned char> rsaComponent(EVP_PKEY* key, const char* name);

// DER encodings.
std::vector<unsigned char> derOf(X509* certificate);
std::vector<unsigned char> derOf(const X509_NAME* name);

}  // namespace zudtest
