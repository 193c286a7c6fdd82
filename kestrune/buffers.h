// Byte strings inside the library and the buffers it hands out.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <string>
#include <vector>

#include "include/kestrune.h"

namespace kestrune {

using Bytes = std::vector<unsigned char>;

// Bytes that hold a secret (key components, decrypted data): wiped when
// they are dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  ~SecretBytes() { wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  Bytes& bytes() { return bytes_; }
  const Bytes& bytes() const { return bytes_; }
  void wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }

 private:
  Bytes bytes_;
};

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
