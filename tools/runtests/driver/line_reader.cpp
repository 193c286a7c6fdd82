#include "tools/runtests/driver/line_reader.h"

#include <cstdio>

namespace runtests {

LineReader::LineReader(const std::string& path) : file_(zud::safeOpenReadStream(path)) {}

// Reads byte by byte rather than with fgets so that a key id holding a NUL
// byte reaches the certificate id file whole.
bool LineReader::next(std::string& piece) {
  piece.clear();
  if (!file_) return false;
  while (piece.size() < kLineBuffer - 1) {
    int c = std::getc(file_.get());
    if (c == EOF) break;
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

}  // namespace runtests
