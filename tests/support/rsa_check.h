// Independent checks of the module's signatures with OpenSSL's default
// context, and the handles of the objects a session sees.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"

namespace zudtest {

using Bytes = std::vector<unsigned char>;

// The DER DigestInfo that wraps `hash` for the digest named "SHA1" or "SHA256".
Bytes digestInfo(const std::string& digestName, const Bytes& hash);

// The digest of `message` ("SHA1" or "SHA256").
Bytes digestOf(const std::string& digestName, const std::string& message);

// True when `signature` is a PKCS#1 v1.5 signature by the key's owner over
// `digest` (the hash of the digest named), checked with the public key alone.
bool signatureVerifies(EVP_PKEY* key, const std::string& digestName, const Bytes& digest, const Bytes& signature);

// OpenSSL's public-key encryption of `message` with `padding` (an RSA_*
// padding); empty on failure.
Bytes publicEncrypt(EVP_PKEY* key, const Bytes& message, int padding);

// The raw public-key operation (no padding) on a signature.
Bytes publicOperation(EVP_PKEY* key, const Bytes& signature);

// An RSA public key from its big-endian modulus and exponent.
zud::PkeyPtr rsaPublicKey(const Bytes& modulus, const Bytes& exponent);

// The public key of a key object read through C_GetAttributeValue
// (CKA_MODULUS and CKA_PUBLIC_EXPONENT); null when they cannot be read.
zud::PkeyPtr publicKeyOf(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key);

// The value of one attribute of an object as the session reads it; empty
// when the call fails or the attribute is unavailable.
Bytes attributeBytes(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                     CK_ATTRIBUTE_TYPE type);

// The handles the session finds with `search` (a search, since handles keep
// growing across C_Initialize and no fixed range of them can be probed).
std::vector<CK_OBJECT_HANDLE> objectsMatching(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                              std::vector<CK_ATTRIBUTE> search);

// The handles the session sees whose CKA_CLASS is `objectClass`.
std::vector<CK_OBJECT_HANDLE> objectsOfClass(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                             CK_OBJECT_CLASS objectClass);

// The one private key and the one public key the session sees: false when
// it sees another number of either.
bool findKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE& privateKey,
                 CK_OBJECT_HANDLE& publicKey);

}  // namespace zudtest
