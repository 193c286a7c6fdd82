/*
 * Wraps the shared field decoder, refuses empty or over-long values, and changes value only when
 * it returns true.
 */
#include "tools/runtests/driver/line_value.h"

#include "common/list_line.h"

namespace runtests {

bool lineValue(const std::string& line, const std::string& name, std::string& value) {
  std::string field;
  if (!zud::listFieldValue(line, name, field) || field.empty() || field.size() > kMaxLineValue) return false;
  value.swap(field);
  return true;
}

}  // namespace runtests
