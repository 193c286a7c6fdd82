// Writing a file whole or not at all.
#pragma once

#include <string>

#include "kestrune/buffers.h"

namespace kestrune {

// Writes the bytes to a new file beside `path` with mode 0600, flushes it to
// disk and renames it over `path`. On failure `path` is as it was and
// nothing is left behind. False on failure.
bool fileWriteWhole(const std::string& path, const Bytes& bytes);

}  // namespace kestrune
