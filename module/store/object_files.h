// The object files of a token: one file per object, named by its mnemonic.
//
//   <mnemonic>.d0   X.509 certificate, DER
//   <mnemonic>.key  RSA private key, encrypted PEM (mode 0600)
//   <mnemonic>.pub  RSA public key, PEM
//   <mnemonic>.dat  a data object's value, raw bytes
//
// Writers are given the name object_names.h chose for the object; readers
// and removers take the directory and mnemonic of a record. Paths are at
// most 255 characters.
// Every file is written whole beside its name and renamed into place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "module/store/object_record.h"

namespace zud {

constexpr std::size_t objectPathMax = 255;

// directory (ending with "/") + mnemonic + ending; "" when it would exceed
// objectPathMax or the mnemonic is not eight lower-case hex digits.
std::string objectFilePath(const char* directory, const char* mnemonic, const char* ending);

CK_RV write_certificate(X509* certificate, const char* directory, const char* mnemonic);
X509Ptr read_certificate(const ObjectRecord& record);

// Writes the key encrypted under `passphrase` (its bytes up to the zero).
CK_RV write_private_key(EVP_PKEY* key, const char* directory, const char* mnemonic, const char* passphrase);
// Reads with the passphrase in currentPin: CKR_PIN_INCORRECT when the file
// does not decrypt, CKR_DEVICE_ERROR when it cannot be opened.
CK_RV read_private_key(const ObjectRecord& record, PkeyPtr& key);

CK_RV write_public_key(EVP_PKEY* key, const char* directory, const char* mnemonic);
CK_RV read_public_key(const ObjectRecord& record, PkeyPtr& key);

// `mode`: secretFileMode for a private data object, else publicFileMode.
CK_RV write_data(const void* value, std::size_t length, const char* directory, const char* mnemonic, unsigned mode);
// The whole value of the data file.
CK_RV read_data(std::vector<unsigned char>& value, const ObjectRecord& record);

CK_RV remove_certificate_file(const ObjectRecord& record);
CK_RV remove_private_key_file(const ObjectRecord& record);
CK_RV remove_public_key_file(const ObjectRecord& record);
CK_RV remove_data_file(const ObjectRecord& record);

// The ending of the file of an object type, or null for an unknown type.
const char* objectFileEnding(std::int32_t type);
// The record's file path by its type; "" for an unknown type or a path too long.
std::string objectFileOf(const ObjectRecord& record);
// Removes the file of the record, chosen by its type: CKR_OK, or
// CKR_DEVICE_ERROR when there is none or it cannot be removed.
CK_RV remove_object_file(const ObjectRecord& record);

// Mode of the private key files and of "tokauth".
constexpr unsigned secretFileMode = 0600;
constexpr unsigned publicFileMode = 0644;

}  // namespace zud
