// Byte strings inside the library and the buffers it hands out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/secret_bytes.h"
#include "include/kestrune.h"

namespace kestrune {

using Bytes = std::vector<unsigned char>;

// Key components and decrypted data: wiped when they are dropped.
using zud::SecretBytes;

// Fills `buffer` with a new copy of the bytes (freed by bufferFree); false
// when no memory is left.
bool bufferAssign(ByteBuffer& buffer, const unsigned char* data, std::size_t length);
inline bool bufferAssign(ByteBuffer& buffer, const Bytes& bytes) {
  return bufferAssign(buffer, bytes.data(), bytes.size());
}

// The bytes of a caller's buffer (none for a null record or data).
Bytes bytesOf(const ByteBuffer* buffer);

// The lower-case hexadecimal text of the bytes.
std::string hexText(const unsigned char* data, std::size_t length);

}  // namespace kestrune
