// RSA operations and digests on OpenSSL keys, done in the module's own
// library context. The operations check sessions, keys and states; these
// functions do the arithmetic and report in Cryptoki terms.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <vector>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "module/core/mechanism_table.h"

namespace zud {

// How an RSA operation pads its data.
struct RsaPadding {
  MechScheme scheme = MechScheme::rsaPkcs1;
  // The hash a PKCS#1 v1.5 signature's DigestInfo names, or the PSS or OAEP
  // hash; null for a PKCS#1 v1.5 or raw operation on the data as given.
  const EVP_MD* md = nullptr;
  const EVP_MD* mgf = nullptr;  // PSS and OAEP: the hash of MGF1
  int saltLength = 0;           // PSS
  const std::vector<unsigned char>* label = nullptr;  // OAEP; null or empty for none
};

// The modulus length of an RSA key in bytes.
std::size_t rsaSize(const EVP_PKEY* key);

// Signs `data` with the private key into `signature` (rsaSize bytes of
// room), setting `*signatureLength`. With a `md` the data is a hash of that
// digest (PKCS#1 v1.5 wraps it in its DigestInfo, PSS encodes it). Without
// one, as the raw mechanisms have always done:
//  - 20 bytes that are not a DER DigestInfo are a SHA-1 hash: they are
//    wrapped in the SHA-1 DigestInfo, padded and signed;
//  - PKCS#1 v1.5 signs the data as given (a caller's DigestInfo is signed
//    unchanged), at most rsaSize - 11 bytes;
//  - the raw operation takes exactly rsaSize bytes.
// Results: CKR_OK, CKR_DATA_LEN_RANGE or CKR_FUNCTION_FAILED.
CK_RV rsaSign(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* data, std::size_t dataLength,
              unsigned char* signature, std::size_t* signatureLength);

// Checks a signature made as rsaSign makes it over the same data (the
// signature must be rsaSize bytes long): CKR_OK, CKR_SIGNATURE_INVALID,
// CKR_SIGNATURE_LEN_RANGE or CKR_FUNCTION_FAILED.
CK_RV rsaVerify(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* data, std::size_t dataLength,
                const unsigned char* signature, std::size_t signatureLength);

// Encrypts `plain` with the public key into `encrypted` (rsaSize bytes of
// room): PKCS#1 v1.5 takes at most rsaSize - 11 bytes, OAEP rsaSize - 2 *
// hash size - 2, the raw operation at most rsaSize (shorter data is padded
// with zeros in front), else CKR_DATA_LEN_RANGE. A raw value not below the
// modulus is CKR_DATA_INVALID. Other results: CKR_OK, CKR_FUNCTION_FAILED.
CK_RV rsaEncrypt(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* plain, std::size_t plainLength,
                 unsigned char* encrypted, std::size_t* encryptedLength);

// Decrypts `encrypted`, which must be exactly rsaSize bytes, with the
// private key into `plain` (rsaSize bytes of room), setting `*plainLength`:
//  - PKCS#1 v1.5 (block type 2) and OAEP remove their padding with
//    OpenSSL's constant-time checks. Implicit rejection (random bytes in
//    place of an error, OpenSSL 3.2 and later) is switched off, so a bad
//    padding is an error, never a made-up message;
//  - the raw operation gives rsaSize bytes.
// Every padding failure, and a value not below the modulus, is
// CKR_ENCRYPTED_DATA_INVALID; a wrong length CKR_ENCRYPTED_DATA_LEN_RANGE.
// Other results: CKR_OK or CKR_FUNCTION_FAILED.
CK_RV rsaDecrypt(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* encrypted, std::size_t encryptedLength,
                 unsigned char* plain, std::size_t* plainLength);

// Generates an RSA key of `bits` with public exponent 65537; null on failure.
PkeyPtr rsaGenerate(unsigned bits);

// A running digest of `md`; null when it cannot be started.
MdCtxPtr digestStart(const EVP_MD* md);
// Adds data to a running digest: false on failure.
bool digestAdd(EVP_MD_CTX* digest, const void* data, std::size_t length);
// Finishes a running digest into `out` (EVP_MAX_MD_SIZE bytes of room),
// setting `*length`: false on failure.
bool digestFinish(EVP_MD_CTX* digest, unsigned char* out, std::size_t* length);

}  // namespace zud
