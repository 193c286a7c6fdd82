// Whole-file reading for the companions' small inputs.
#pragma once

#include <string>

namespace companion {

// The companions read their inputs (certificates, content, signatures)
// whole, up to this size.
constexpr std::size_t kMaxInputFile = 64u << 20;

// The file's bytes; false when it cannot be opened or read, is larger than
// kMaxInputFile, or is no regular file (a FIFO would block the companion).
bool readFileBytes(const std::string& path, std::string& bytes);

}  // namespace companion
