// Whole-file reading for the companions' small inputs.
#pragma once

#include <string>

namespace companion {

// The file's bytes; false when it cannot be opened or read, or is larger than maxSize.
bool readFileBytes(const std::string& path, std::string& bytes, std::size_t maxSize = 1 << 20);

}  // namespace companion
