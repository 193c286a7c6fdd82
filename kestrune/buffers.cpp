/*
 * Copies bytes into malloc'd ByteBuffer records, reads a caller's buffer back into a vector, and
 * renders bytes as lower-case hex. A buffer filled by bufferAssign holds one zero byte past its
 * length. bufferFree wipes the data with OPENSSL_cleanse, frees it and resets the record, so a
 * second call on the same record does nothing.
 */
#include "kestrune/buffers.h"

#include <cstdlib>
#include <cstring>

namespace kestrune {

bool bufferAssign(ByteBuffer& buffer, const unsigned char* data, std::size_t length) {
  // The record is emptied before allocating, so a failed allocation leaves it reading as empty
  // rather than keeping its old pointer.
  buffer.data = nullptr;
  buffer.length = 0;
  // One byte more, so that an empty value is a buffer too.
  auto* copy = static_cast<unsigned char*>(std::malloc(length + 1));
  if (!copy) return false;
  if (length > 0) std::memcpy(copy, data, length);
  // The trailing zero lets the copy serve as a C string: length 3 allocates 4 bytes and sets
  // copy[3] = 0.
  copy[length] = 0;
  buffer.data = copy;
  buffer.length = length;
  return true;
}

Bytes bytesOf(const ByteBuffer* buffer) {
  if (!buffer || !buffer->data) return Bytes();
  return Bytes(buffer->data, buffer->data + buffer->length);
}

std::string hexText(const unsigned char* data, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0f];
  }
  return text;
}

}  // namespace kestrune

extern "C" void bufferFree(ByteBuffer* buffer) {
  if (!buffer) return;
  if (buffer->data) {
    OPENSSL_cleanse(buffer->data, buffer->length);
    std::free(buffer->data);
  }
  buffer->data = nullptr;
  buffer->length = 0;
}
