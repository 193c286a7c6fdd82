// The value of one field of a line of the driver's lists ("TokenLabel=",
// "CERTTYPE=", "FILEPATH=").
#pragma once

#include <string>

namespace runtests {

// Values longer than this are outside the driver's limits and count as absent.
constexpr std::size_t kMaxLineValue = 256;

// Finds key (which ends with its "=") in line; the value runs from there to
// the first ';', ',' or line end. True with the value when one is present:
// an empty value, or one longer than kMaxLineValue, counts as absent.
bool lineValue(const std::string& line, const std::string& key, std::string& value);

}  // namespace runtests
