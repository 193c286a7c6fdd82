// A token certificate as an OpenSSL X509.
#pragma once

#include "include/kestrune.h"
#include "tools/runtests/common/ossl_owners.h"

namespace companion {

// The store library's code for reading the certificate's value; on success
// x509 holds it, or stays null when the value is not a DER X.509 certificate.
int tokenCertificateX509(const Certificate& certificate, X509Ptr& x509);

}  // namespace companion
