#include "tools/runtests/common/file_bytes.h"

#include <fstream>
#include <iterator>

namespace companion {

bool readFileBytes(const std::string& path, std::string& bytes, std::size_t maxSize) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(maxSize + 1, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return false;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes.size() <= maxSize;
}

}  // namespace companion
