// DER encodings of OpenSSL objects into byte vectors.
#pragma once

#include <vector>

namespace zud {

// The encoding by an i2d function; empty when it cannot be encoded.
template <class T>
std::vector<unsigned char> derEncode(int (*i2d)(const T*, unsigned char**), const T* object) {
  int n = i2d(object, nullptr);
  if (n <= 0) return {};
  std::vector<unsigned char> out(static_cast<std::size_t>(n));
  unsigned char* p = out.data();
  i2d(object, &p);
  return out;
}

}  // namespace zud
