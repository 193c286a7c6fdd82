// Choosing the mnemonic of a new object so that it never takes the file of
// another object.
//
// A new object starts from the name its content hashes to (mnemonic.h) and
// looks at the names after it (wrapping after ffffffff):
//  - a name within nameSearchWindow that already holds the same object is
//    taken again (the same object stored again is not stored twice, and a
//    key's public half and certificate join it under its name);
//  - otherwise the first name that holds nothing of the object's kind.
// Keys and certificates share the names of one key: the ".key", ".pub" and
// ".d0" files under a name hold one key pair and its certificate, so a name
// holds "the same" when every one of those files present holds the same
// public key. A data object's name holds "the same" when its ".dat" file
// holds the same value and its index entry (if any) the same label and
// application. Readers find every object through the index, so names after
// the hash are read by every reader of the format.
//
// The caller holds the token's write lock.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/store/object_record.h"

namespace zud {

// How many names after the hash are searched for the same object.
constexpr std::uint32_t nameSearchWindow = 64;
// How many names after the hash are tried at most for a free one.
constexpr std::uint32_t nameSearchLimit = 4096;

// The name of a new RSA or EC key (private or public). `pin` (or null) decrypts a
// private key file met on the way; one that does not decrypt with it is
// another key's. False when no name is free or the key cannot be named.
bool nameForKey(const char* directory, const EVP_PKEY* key, const char* pin, char (&mnemonic)[mnemonicSize]);

// The name of a new certificate: the name of its key when the token holds
// it, else from its own hash (the key's hash, or the subject name's for a
// self-issued certificate). A private key file that cannot be checked
// (no `pin`) counts as the certificate's key.
bool nameForCertificate(const char* directory, X509* certificate, const char* pin,
                        char (&mnemonic)[mnemonicSize]);

// The name of a new data object with that value and descriptor.
bool nameForData(const char* directory, const void* value, std::size_t length,
                 const std::vector<unsigned char>& comment, char (&mnemonic)[mnemonicSize]);

}  // namespace zud
