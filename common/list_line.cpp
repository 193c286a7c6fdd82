/*
 * Encodes values for list lines and reads one named field back from a line. listEncode
 * percent-escapes every byte that isStructure flags. listFieldValue splits the first line on its
 * separators, checks every field and decodes each value through decode, which refuses any raw
 * structure byte. As a result, a value written by listEncode reads back unchanged.
 */
#include "common/list_line.h"

#include <set>

namespace zud {
namespace {

bool isStructure(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '%' || c == ';' || c == ',' || c == '=' || c == ':';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (isStructure(c)) return false;
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Two digits must follow: for "%4" at i = 0 the size is 2, 2 >= 2 holds, and the value is
    // refused.
    if (i + 2 >= text.size()) return false;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return true;
}

}  // namespace

std::string listEncode(std::string_view value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char byte : value) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (isStructure(c)) {
      out.push_back('%');
      // Upper-case digits are written, so ";" becomes "%3B"; decode accepts either case.
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(byte);
    }
  }
  return out;
}

bool listFieldValue(std::string_view text, std::string_view name, std::string& value) {
  std::string_view line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::set<std::string_view> names;
  bool found = false;
  std::string decoded;
  while (!line.empty()) {
    const std::size_t end = line.find_first_of(":,;");
    const std::string_view part = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    // Empty parts, such as the one after the final ";" or between doubled separators, are skipped.
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    // Every field is checked, including those after the wanted one, so a duplicate name anywhere
    // rejects the line.
    if (equals == std::string_view::npos || !names.insert(part.substr(0, equals)).second) return false;
    std::string field;
    if (!decode(part.substr(equals + 1), field)) return false;
    if (part.substr(0, equals) == name) {
      found = true;
      decoded.swap(field);
    }
  }
  // value is left untouched unless the field was found and the whole line passed.
  if (found) value.swap(decoded);
  return found;
}

}  // namespace zud
