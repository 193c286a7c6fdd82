// ECDSA signing and verification with the token's EC keys, in the module's
// library context. Signatures are r || s, each as long as the curve's
// order in bytes, as Cryptoki gives them.
#pragma once

#include <cstddef>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"

namespace zud {

// True for CKM_ECDSA and CKM_ECDSA_SHA1 to CKM_ECDSA_SHA512.
bool ecdsaMechanism(CK_MECHANISM_TYPE mechanism);

// The length of a signature by the EC key; 0 when it is none.
std::size_t ecdsaSize(const EVP_PKEY* key);

// Signs into `signature` (ecdsaSize bytes of room). CKM_ECDSA takes `data`
// as the hash itself (OpenSSL uses its leftmost bits up to the order's
// size); the other mechanisms hash `data` first. Results: CKR_OK,
// CKR_DATA_LEN_RANGE (an empty hash, or one longer than 64 bytes),
// CKR_MECHANISM_INVALID or CKR_FUNCTION_FAILED.
CK_RV ecdsaSign(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t dataLength,
                unsigned char* signature, std::size_t* signatureLength);

// True when `signature` (r || s) is valid for `data` as ecdsaSign takes it.
bool ecdsaVerify(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t dataLength,
                 const unsigned char* signature, std::size_t signatureLength);

}  // namespace zud
