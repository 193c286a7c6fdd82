// Mnemonics: the eight hexadecimal digits that name an object's files.
//
// The number is the first four bytes of an MD5 digest read little-endian:
// of the RSA modulus, or of an EC key's uncompressed public point, for keys
// and for certificates issued by another party (so a key pair and its
// certificate share one name), of the value for data
// objects, and of the DER subject name for self-issued certificates.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "module/store/object_record.h"

namespace zud {

// The longest modulus keyHash takes, in bytes (8192 bits): the other writers
// of the store name keys from a copy of at most this many bytes, so a longer
// key could not be named as they name it.
constexpr std::size_t keyHashMaxModulus = 1024;

// Each gives true and the number, or false when OpenSSL fails (or the key is
// neither RSA nor EC on a curve of ecCurves(), or its modulus is longer
// than keyHashMaxModulus).
bool keyHash(const EVP_PKEY* key, std::uint32_t& number);
bool dataHash(const void* bytes, std::size_t length, std::uint32_t& number);
bool certificateName(const X509* certificate, std::uint32_t& number);

// The number as the 8-character text with its terminator.
void mnemonicText(std::uint32_t number, char (&mnemonic)[mnemonicSize]);

// True for exactly eight lower-case hexadecimal digits and a terminator:
// the only text that is ever joined into a path. An index entry with any
// other mnemonic ("../victim", "a/b", an upper-case name) names no file.
bool mnemonicIsValid(const char* mnemonic);

}  // namespace zud
