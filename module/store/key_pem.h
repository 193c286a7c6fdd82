// PEM forms of the key files, done in the module's own library context.
//
// Private keys: PEM "RSA PRIVATE KEY" (PKCS#1) or "EC PRIVATE KEY" (SEC 1,
// the curve named by its OID) in the traditional encrypted form, with
// "Proc-Type: 4,ENCRYPTED" and "DEK-Info: DES-CBC,<IV>" headers; the DES key
// is derived from the passphrase and the IV as OpenSSL derives it
// (EVP_BytesToKey with MD5, one round). Public keys, not encrypted: PEM
// "RSA PUBLIC KEY" (PKCS#1 RSAPublicKey) for RSA, "PUBLIC KEY"
// (SubjectPublicKeyInfo) for EC.
#pragma once

#include <openssl/pem.h>

#include <cstddef>
#include <string>

#include "common/ossl_ptr.h"

namespace zud {

// The encrypted PEM of an RSA or EC private key; false on any failure.
bool pemEncodePrivateKey(EVP_PKEY* key, const char* passphrase, std::size_t passphraseLength, std::string& pem);

// Reads an RSA or EC private key from its PEM; an encrypted one is decrypted with
// the passphrase from `callback`. Besides the traditional form, PKCS#8
// ("PRIVATE KEY", "ENCRYPTED PRIVATE KEY") is read, as other writers may
// leave it. Null when the text is not such a key or does not decrypt.
PkeyPtr pemDecodePrivateKey(const std::string& pem, pem_password_cb* callback, void* userdata);

// The PEM of the public half of an RSA or EC key.
bool pemEncodePublicKey(EVP_PKEY* key, std::string& pem);

// Reads an "RSA PUBLIC KEY", or an EC key's "PUBLIC KEY", PEM; null when it
// is neither.
PkeyPtr pemDecodePublicKey(const std::string& pem);

}  // namespace zud
