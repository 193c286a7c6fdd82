// ECDSA signing and verification with the token's EC keys, in the module's
// library context. Signatures are r || s, each as long as the curve's
// order in bytes, as Cryptoki gives them. The hash-and-sign mechanisms hash
// the message first (operation.cpp); these functions take the hash.
#pragma once

#include <cstddef>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"

namespace zud {

// The length of a signature by the EC key; 0 when it is none.
std::size_t ecdsaSize(const EVP_PKEY* key);

// Signs `hash` into `signature` (ecdsaSize bytes of room). OpenSSL uses the
// hash's leftmost bits up to the order's size. Results: CKR_OK,
// CKR_DATA_LEN_RANGE (an empty hash, or one longer than SHA-512's 64 bytes)
// or CKR_FUNCTION_FAILED.
CK_RV ecdsaSign(EVP_PKEY* key, const unsigned char* hash, std::size_t hashLength, unsigned char* signature,
                std::size_t* signatureLength);

// Checks a signature (r || s) over `hash`: CKR_OK, CKR_SIGNATURE_LEN_RANGE
// for a signature of another length, CKR_SIGNATURE_INVALID, or
// CKR_DATA_LEN_RANGE as ecdsaSign answers it.
CK_RV ecdsaVerify(EVP_PKEY* key, const unsigned char* hash, std::size_t hashLength, const unsigned char* signature,
                  std::size_t signatureLength);

}  // namespace zud
