// The ids the library gives: the 40-character lower-case hexadecimal text
// of the SHA-1 of the RSA modulus (big-endian, without leading zero bytes),
// the same for a private key, its public key and its certificate.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "kestrune/buffers.h"

namespace kestrune {

// The id of a modulus; "" when SHA-1 cannot be computed.
std::string keyIdOfModulus(const Bytes& modulus);

// The id of a public key: the modulus rule for RSA; for another key type
// the same text over the DER SubjectPublicKeyInfo. "" on failure.
std::string keyIdOfKey(EVP_PKEY* key);

}  // namespace kestrune
