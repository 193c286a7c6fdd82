// The report file: "MANUFACTURER=<32 characters>,VERSION=<major>.<minor>",
// without a line end.
#pragma once

#include <string>

#include "include/cryptoki.h"

namespace wexl {

// The report line for a module's information: the manufacturer field up to
// its first NUL, trailing blanks kept.
std::string reportLine(const CK_INFO& info);

// Creates or truncates `path` and writes `line` to it; false when the file
// cannot be created or written.
bool writeReport(const std::string& path, const std::string& line);

}  // namespace wexl
