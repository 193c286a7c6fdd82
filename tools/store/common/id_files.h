// The files the store tools read and write whole: key id files, input and
// output files of the RSA tools, and certificate id files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret_bytes.h"
#include "include/kestrune.h"
#include "tools/store/common/messages.h"

namespace wexl::store {

// The most a key id or input file of the RSA tools may hold.
constexpr std::size_t wholeFileLimit = 1024;
// A certificate id file must be shorter than this.
constexpr std::size_t idFileLimit = 16384;
// The most bytes a key id taken from a certificate id file may have.
constexpr std::size_t idValueCapacity = 256;

// Bytes that are wiped when they go: they may be a plain text.
using zud::SecretBytes;

// The bytes of a text as the library's ByteBuffer (the library only reads them).
inline ByteBuffer bufferOf(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size()};
}

// The secret's bytes as the library's ByteBuffer (still owned by the secret).
inline ByteBuffer bufferOf(SecretBytes& secret) { return {secret.bytes().data(), secret.bytes().size()}; }

// Reads a whole file in binary. 0; 2 when it cannot be opened or read, is
// empty or holds more than wholeFileLimit bytes.
int readWholeFile(const std::string& path, SecretBytes& content);

// Writes the bytes whole or not at all (output_file.h), readable by the
// owner only: key ids and plaintexts. 0; 2 when the file cannot be written.
int writeWholeFile(const std::string& path, const ByteBuffer& content);

// Reads a whole certificate id file in binary. 0; 2 when it cannot be opened
// or read, or holds idFileLimit bytes or more.
int readIdFile(const std::string& path, std::string& data);

// The decoded value of the field `name` ("KeyId", "TokenLabel") of the
// certificate id line in the data (common/list_line.h). False when there is
// no such field, when the line is not a line of fields (a field given twice
// included), when the value is empty, or when it is longer than `capacity`.
bool getIdFileValue(std::string_view data, std::string_view name, std::string& value,
                    std::size_t capacity = idValueCapacity);

// The key id of a certificate id file: 0; 2 when the file cannot be read
// (after "failure reading file %s"); 17 when it holds no usable key id.
int readKeyIdOfCertIdFile(const std::string& path, std::string& keyId, const Messages& messages);

}  // namespace wexl::store
