#include "module/store/descriptor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr char hexDigits[] = "0123456789abcdef";

// The key texts that the lookup finds anywhere in a descriptor; "label="
// always leads, so only these two can be mistaken inside a value.
constexpr std::string_view foundAnywhere[] = {descId, descApplication};

// The hex field name of a key: "id=" gives "idhex=".
std::string hexKey(std::string_view key) {
  std::string name(key.substr(0, key.size() - 1));
  name += "hex=";
  return name;
}

bool startsWith(const unsigned char* p, const unsigned char* end, std::string_view text) {
  return static_cast<std::size_t>(end - p) >= text.size() && std::equal(text.begin(), text.end(), p);
}

// The number of bytes before the first NUL, ";" or key text of the value:
// the whole length when the value can stand as it is.
std::size_t plainLength(const unsigned char* value, std::size_t length) {
  const unsigned char* end = value + length;
  for (const unsigned char* p = value; p != end; ++p) {
    if (*p == '\0' || *p == ';') return static_cast<std::size_t>(p - value);
    for (std::string_view key : foundAnywhere) {
      if (startsWith(p, end, key)) return static_cast<std::size_t>(p - value);
    }
  }
  return length;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes hex digits; false for an odd count or another character.
bool hexDecode(const unsigned char* text, std::size_t length, Bytes& out) {
  if (length % 2) return false;
  out.clear();
  out.reserve(length / 2);
  for (std::size_t i = 0; i < length; i += 2) {
    int high = hexValue(text[i]), low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return true;
}

// One field of a descriptor being built: its plain part and, for a value
// that cannot stand as it is, its hex field.
struct FieldWriter {
  std::string plain;
  std::string hex;
  FieldWriter(const char* key, const void* bytes, std::size_t length) : plain(key) {
    const auto* value = static_cast<const unsigned char*>(bytes);
    if (!value) length = 0;
    const std::size_t stands = plainLength(value, length);
    if (stands) plain.append(reinterpret_cast<const char*>(value), stands);
    plain.push_back(';');
    if (stands == length) return;
    hex = hexKey(key);
    for (std::size_t i = 0; i < length; ++i) {
      hex.push_back(hexDigits[value[i] >> 4]);
      hex.push_back(hexDigits[value[i] & 0x0F]);
    }
    hex.push_back(';');
  }
};

// The value of the key's hex field, when one stands at the start of a field
// and decodes.
bool hexField(const unsigned char* text, const unsigned char* end, std::string_view key, Bytes& value) {
  if (key.empty() || key.back() != '=') return false;
  const std::string name = hexKey(key);
  for (const unsigned char* field = text; field < end;) {
    const unsigned char* next = std::find(field, end, ';');
    if (startsWith(field, next, name)) {
      const unsigned char* digits = field + name.size();
      return hexDecode(digits, static_cast<std::size_t>(next - digits), value) && !value.empty();
    }
    if (next == end) break;
    field = next + 1;
  }
  return false;
}

}  // namespace

std::vector<unsigned char> descBuild(const void* label, std::size_t labelLength, const char* secondKey,
                                     const void* second, std::size_t secondLength) {
  const FieldWriter first(descLabel, label, labelLength);
  const FieldWriter other(secondKey, second, secondLength);
  std::string text = first.plain + other.plain + first.hex + other.hex;
  text.push_back('\0');
  return Bytes(text.begin(), text.end());
}

bool descGetField(const unsigned char* descriptor, std::size_t descriptorLength, const char* key,
                  unsigned char* buffer, CK_ULONG* length) {
  const CK_ULONG room = *length;
  *length = 0;
  if (!descriptor || descriptorLength == 0) return false;

  // The descriptor is text up to its first NUL.
  const unsigned char* text = descriptor;
  const unsigned char* end = std::find(text, text + descriptorLength, '\0');
  const std::size_t keyLength = std::strlen(key);

  Bytes decoded;
  const unsigned char* value = nullptr;
  std::size_t valueLength = 0;
  const unsigned char* found = std::search(text, end, key, key + keyLength);
  if (hexField(text, end, key, decoded)) {
    value = decoded.data();
    valueLength = decoded.size();
  } else if (found != end) {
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
