/*
 * Derives a 32-bit number from the first four bytes of an MD5 digest and turns it into eight
 * lower-case hex digits. keyHash hashes an EC key's public point or an RSA modulus padded to the
 * key size. certificateName reuses keyHash for a certificate issued by another party, so it shares
 * its key's number, and hashes the DER subject name for a self-issued one. mnemonicText formats
 * the number, and mnemonicIsValid accepts only text of exactly that form.
 */
#include "module/store/mnemonic.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <vector>

#include "common/ec_key.h"
#include "common/openssl_context.h"
#include "common/ossl_ptr.h"

namespace zud {
namespace {

// Reads the first four digest bytes little-endian: a digest starting 01 02 03 04 gives 0x04030201.
bool md5Number(const unsigned char* bytes, std::size_t length, std::uint32_t& number) {
  MdPtr md(EVP_MD_fetch(osslLibCtx(), "MD5", nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // MD5 is fetched from the module's library context, so the result is false when that context
  // offers no MD5.
  if (!md || !EVP_Digest(bytes, length, digest, &size, md.get(), nullptr) || size < 4) return false;
  number = static_cast<std::uint32_t>(digest[0]) | static_cast<std::uint32_t>(digest[1]) << 8 |
           static_cast<std::uint32_t>(digest[2]) << 16 | static_cast<std::uint32_t>(digest[3]) << 24;
  return true;
}

}  // namespace

bool keyHash(const EVP_PKEY* key, std::uint32_t& number) {
  if (key && EVP_PKEY_is_a(key, "EC")) {
    const std::vector<unsigned char> point = ecPublicPoint(key);
    // An empty point means the point could not be read, and then no number is given.
    return !point.empty() && md5Number(point.data(), point.size(), number);
  }
  if (!key || !EVP_PKEY_is_a(key, "RSA")) return false;
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw)) return false;
  BignumPtr modulus(raw);
  // For RSA this is the modulus length in bytes, for example 256 for a 2048-bit key. Padding to it
  // keeps leading zero bytes in what is hashed.
  int size = EVP_PKEY_get_size(key);
  if (size <= 0 || static_cast<std::size_t>(size) > keyHashMaxModulus) return false;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  // BN_bn2binpad returns -1 when the modulus does not fit in size bytes, which fails here.
  if (BN_bn2binpad(modulus.get(), bytes.data(), size) != size) return false;
  return md5Number(bytes.data(), bytes.size(), number);
}

bool dataHash(const void* bytes, std::size_t length, std::uint32_t& number) {
  static const unsigned char none = 0;
  // A zero-length value is hashed from a static byte's address, so a null pointer never reaches
  // EVP_Digest.
  return md5Number(length ? static_cast<const unsigned char*>(bytes) : &none, length, number);
}

bool certificateName(const X509* certificate, std::uint32_t& number) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  if (!subject || !issuer) return false;
  if (X509_NAME_cmp(subject, issuer) != 0) return keyHash(X509_get0_pubkey(certificate), number);
  // Self-issued: the name hash of the DER subject name.
  unsigned char* der = nullptr;
  int length = i2d_X509_NAME(subject, &der);
  if (length <= 0) return false;
  bool ok = md5Number(der, static_cast<std::size_t>(length), number);
  // i2d_X509_NAME allocated der, and it is freed only after hashing, whatever md5Number returned.
  OPENSSL_free(der);
  return ok;
}

void mnemonicText(std::uint32_t number, char (&mnemonic)[mnemonicSize]) {
  // Zero-padded to eight digits: 0xabc gives "00000abc".
  std::snprintf(mnemonic, sizeof mnemonic, "%08lx", static_cast<unsigned long>(number));
}

bool mnemonicIsValid(const char* mnemonic) {
  // Every character before the last position must be a hex digit, so a terminator that comes early
  // fails here.
  for (std::size_t i = 0; i + 1 < mnemonicSize; ++i) {
    const char c = mnemonic[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Text longer than eight digits has no terminator in this position and fails.
  return mnemonic[mnemonicSize - 1] == '\0';
}

}  // namespace zud
