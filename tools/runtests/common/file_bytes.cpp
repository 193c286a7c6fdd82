#include "tools/runtests/common/file_bytes.h"

#include <fstream>

namespace companion {

bool readFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string content;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (content.size() > kMaxInputFile) return false;
  }
  if (in.bad()) return false;
  bytes.swap(content);
  return true;
}

}  // namespace companion
