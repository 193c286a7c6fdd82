#include "tools/runtests/driver/line_value.h"

namespace runtests {

bool lineValue(const std::string& line, const std::string& key, std::string& value) {
  std::size_t start = line.find(key);
  if (start == std::string::npos) return false;
  start += key.size();
  std::size_t end = line.find_first_of(";,\r\n", start);
  if (end == std::string::npos) end = line.size();
  if (end == start || end - start > kMaxLineValue) return false;
  value = line.substr(start, end - start);
  return true;
}

}  // namespace runtests
