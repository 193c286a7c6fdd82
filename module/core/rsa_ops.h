// RSA and SHA-1 operations on OpenSSL keys, done in the module's own
// library context. The entry points check sessions, keys and states; these
// functions do the arithmetic and report in Cryptoki terms.
#pragma once

#include <openssl/evp.h>

#include <cstddef>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"

namespace zud {

// The modulus length of an RSA key in bytes.
std::size_t rsaSize(const EVP_PKEY* key);

// Signs `data` with the private key and `mechanism` (CKM_RSA_PKCS or
// CKM_RSA_X_509) into `signature` (rsaSize bytes of room), setting
// `*signatureLength`:
//  - 20 bytes that are not a DER DigestInfo are a SHA-1 hash, whatever the
//    mechanism: they are wrapped in the SHA-1 DigestInfo, padded and signed;
//  - CKM_RSA_PKCS signs the data as given with PKCS#1 v1.5 padding (a
//    caller's DigestInfo is signed unchanged), at most rsaSize - 11 bytes;
//  - CKM_RSA_X_509 is the raw private-key operation on exactly rsaSize bytes.
// Results: CKR_OK, CKR_DATA_LEN_RANGE, CKR_MECHANISM_INVALID or
// CKR_FUNCTION_FAILED.
CK_RV rsaSign(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* data, std::size_t dataLength,
              unsigned char* signature, std::size_t* signatureLength);

// Decrypts `encrypted`, which must be exactly rsaSize bytes, with the
// private key into `plain` (rsaSize bytes of room), setting `*plainLength`:
//  - CKM_RSA_PKCS removes PKCS#1 v1.5 padding (block type 2), with OpenSSL's
//    constant-time check. Implicit rejection (random bytes in place of an
//    error, OpenSSL 3.2 and later) is switched off, so a bad padding is an
//    error, never a made-up message;
//  - CKM_RSA_X_509 is the raw private-key operation: rsaSize bytes.
// Every padding failure, and a value not below the modulus, is
// CKR_ENCRYPTED_DATA_INVALID; a wrong length CKR_ENCRYPTED_DATA_LEN_RANGE.
// Other results: CKR_OK, CKR_MECHANISM_INVALID or CKR_FUNCTION_FAILED.
CK_RV rsaDecrypt(EVP_PKEY* key, CK_MECHANISM_TYPE mechanism, const unsigned char* encrypted,
                 std::size_t encryptedLength, unsigned char* plain, std::size_t* plainLength);

// Checks a PKCS#1 v1.5 signature over the SHA-1 DigestInfo of the 20-byte
// `hash`: true when it verifies.
bool rsaVerifySha1(EVP_PKEY* key, const unsigned char* hash, std::size_t hashLength, const unsigned char* signature,
                   std::size_t signatureLength);

// Generates an RSA key of `bits` with public exponent 65537; null on failure.
PkeyPtr rsaGenerate(unsigned bits);

// A running SHA-1 digest.
class Sha1Digest {
 public:
  static constexpr std::size_t size = 20;
  Sha1Digest();
  ~Sha1Digest();
  Sha1Digest(const Sha1Digest&) = delete;
  Sha1Digest& operator=(const Sha1Digest&) = delete;

  bool init();
  bool update(const void* data, std::size_t length);
  // Writes the 20-byte digest and leaves the context cleared.
  bool final(unsigned char* out);

 private:
  EVP_MD_CTX* context_;
};

}  // namespace zud
