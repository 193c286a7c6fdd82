// Certificates, keys and PKCS#12 files for the store library's tests: a CA,
// a user certificate it issued for a key, and a people certificate.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace kestest {

struct Pki {
  EVP_PKEY* caKey;
  EVP_PKEY* userKey;
  EVP_PKEY* peopleKey;
  zudtest::X509Ptr ca;      // self-signed, basic constraints CA:TRUE
  zudtest::X509Ptr user;    // issued by the CA for userKey
  zudtest::X509Ptr people;  // issued by the CA for peopleKey
  Pki();
};

// Adds basic constraints CA:TRUE and signs the certificate again.
void makeAuthority(X509* certificate, EVP_PKEY* issuerKey);

std::string pemOf(X509* certificate);
std::string pemOf(EVP_PKEY* key);
std::string derText(X509* certificate);

// A PKCS#12 file made by `openssl pkcs12 -export` from the key, its
// certificate and the CA; the path, or "" when openssl failed.
std::string makeP12(const zudtest::TempDir& dir, const std::string& name, EVP_PKEY* key, X509* certificate, X509* ca,
                    const std::string& password, bool legacy);

// Runs a shell command; its exit status.
int run(const std::string& command);

}  // namespace kestest
