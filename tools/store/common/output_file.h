// A file a tool writes itself, written whole or not at all: every write and
// the close are checked, and a regular file that could not be written whole
// is removed. A file still open when its owner goes is closed the same way:
// what a tool wrote whole before an unrelated failure stays.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace wexl::store {

class OutputFile {
 public:
  // Creates or truncates the file; mode "w" (text) or "wb" (binary).
  OutputFile(std::string path, const char* mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when the file could not be created.
  explicit operator bool() const { return file_ != nullptr; }

  // False when the bytes could not all be written; the file is then closed
  // and removed.
  bool write(const void* data, std::size_t size);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // Closes the file; false when it was not open, or when what was written
  // could not be flushed or closed (the file is then removed).
  bool close();

 private:
  void discard();

  std::string path_;
  std::FILE* file_;
};

}  // namespace wexl::store
