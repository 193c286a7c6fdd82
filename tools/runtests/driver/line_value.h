// The value of one field of a line of the driver's lists ("TokenLabel=",
// "CERTTYPE=", "FILEPATH=").
#pragma once

#include <string>

namespace runtests {

// Values longer than this are outside the driver's limits and count as absent.
constexpr std::size_t kMaxLineValue = 256;

// The decoded value of the field `name` ("TokenLabel", "CERTTYPE",
// "FILEPATH") of the line (common/list_line.h). True with the value when one
// is present: an empty value, one longer than kMaxLineValue, or a line that
// is not a line of fields counts as absent.
bool lineValue(const std::string& line, const std::string& name, std::string& value);

}  // namespace runtests
