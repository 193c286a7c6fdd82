// Reads a list file line by line with a 1024-byte buffer: a line longer than
// 1023 characters comes in pieces of at most 1023, each used as a line.
#pragma once

#include <string>

#include "common/safe_file.h"

namespace runtests {

constexpr std::size_t kLineBuffer = 1024;

class LineReader {
 public:
  // Only a regular file is read: a FIFO or device at the path is not opened.
  explicit LineReader(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  // The next piece, its line feed included when it has one; false at the end.
  bool next(std::string& piece);

 private:
  zud::FilePtr file_;
};

}  // namespace runtests
