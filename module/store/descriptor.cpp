#include "module/store/descriptor.h"

#include <algorithm>
#include <cstring>

namespace zud {

std::vector<unsigned char> descBuild(const void* label, std::size_t labelLength, const char* secondKey,
                                     const void* second, std::size_t secondLength) {
  auto append = [](std::vector<unsigned char>& out, const void* bytes, std::size_t n) {
    if (bytes && n) {
      auto* p = static_cast<const unsigned char*>(bytes);
      out.insert(out.end(), p, p + n);
    }
  };
  std::vector<unsigned char> out;
  out.reserve(std::strlen(descLabel) + labelLength + std::strlen(secondKey) + secondLength + 3);
  append(out, descLabel, std::strlen(descLabel));
  append(out, label, labelLength);
  out.push_back(';');
  append(out, secondKey, std::strlen(secondKey));
  append(out, second, secondLength);
  out.push_back(';');
  out.push_back('\0');
  return out;
}

bool descGetField(const unsigned char* descriptor, std::size_t descriptorLength, const char* key,
                  unsigned char* buffer, CK_ULONG* length) {
  const CK_ULONG room = *length;
  *length = 0;
  if (!descriptor || descriptorLength == 0) return false;

  // The descriptor is text up to its first NUL.
  const auto* text = reinterpret_cast<const char*>(descriptor);
  const char* end = static_cast<const char*>(std::memchr(text, '\0', descriptorLength));
  if (!end) end = text + descriptorLength;
  const std::size_t keyLength = std::strlen(key);

  const char* value = nullptr;
  std::size_t valueLength = 0;
  const char* found = std::search(text, end, key, key + keyLength);
  if (found != end) {
    value = found + keyLength;
    valueLength = static_cast<std::size_t>(std::find(value, end, ';') - value);
    if (valueLength == 0) return false;
  } else if (std::strcmp(key, descLabel) == 0) {
    // A bare label written by another program: all its bytes.
    value = text;
    valueLength = descriptorLength;
  } else {
    return false;
  }

  *length = valueLength;
  if (buffer && room >= valueLength) std::memcpy(buffer, value, valueLength);
  return true;
}

bool descField(const std::vector<unsigned char>& descriptor, const char* key, std::vector<unsigned char>& out) {
  CK_ULONG length = 0;
  if (!descGetField(descriptor.data(), descriptor.size(), key, nullptr, &length)) return false;
  out.resize(length);
  return descGetField(descriptor.data(), descriptor.size(), key, out.data(), &length);
}

}  // namespace zud
