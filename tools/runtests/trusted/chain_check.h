// Verifies a certificate's chain against a set of trusted CA certificates
// with OpenSSL's verifier, and names the outcome by its exit code.
#pragma once

#include <openssl/x509.h>

#include <vector>

#include "tools/runtests/common/ossl_owners.h"

namespace trusted {

// Exit codes of WexlCertificateIsTrusted beyond the shared ones.
constexpr int kTrusted = 0;
constexpr int kCertificateUnreadable = 3;  // the token's certificate is not DER X.509
constexpr int kExpired = 50;               // a certificate of the chain has expired or is not yet valid
constexpr int kUnknownIssuer = 51;         // no trusted CA issued the chain
constexpr int kBadSignature = 52;          // a signature of the chain does not verify
constexpr int kUntrusted = 53;             // any other reason the verifier gives

int checkChain(X509* certificate, const std::vector<companion::X509Ptr>& authorities);

}  // namespace trusted
