// Reads a list file line by line with a 1024-byte buffer: a line longer than
// 1023 characters comes in pieces of at most 1023, each used as a line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace runtests {

constexpr std::size_t kLineBuffer = 1024;

class LineReader {
 public:
  explicit LineReader(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  // The next piece, its line feed included when it has one; false at the end.
  bool next(std::string& piece);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace runtests
