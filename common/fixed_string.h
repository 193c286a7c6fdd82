// Bounds-checked copies into the fixed-size text fields of the records.
#pragma once

#include <cstddef>
#include <cstring>

namespace zud {

// Copies `source` with its terminator into `target` of `size` bytes. When it
// does not fit, `target` becomes "" and the result is false: a cut value
// would name something else.
inline bool copyBounded(char* target, std::size_t size, const char* source) {
  std::size_t length = std::strlen(source);
  if (length >= size) {
    if (size > 0) target[0] = '\0';
    return false;
  }
  std::memcpy(target, source, length + 1);
  return true;
}

template <std::size_t N>
bool copyBounded(char (&target)[N], const char* source) {
  return copyBounded(target, N, source);
}

// Copies `source` into a blank-padded field of `size` bytes without a
// terminator, as Cryptoki text fields are kept; a longer source is cut.
inline void copyPadded(unsigned char* target, std::size_t size, const char* source) {
  std::size_t length = std::strlen(source);
  if (length > size) length = size;
  std::memcpy(target, source, length);
  std::memset(target + length, ' ', size - length);
}

}  // namespace zud
