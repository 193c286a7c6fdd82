/*
 * Reads a whole input file with the size-limited reader and swaps it into bytes only on success,
 * leaving bytes untouched on failure.
 */
#include "tools/runtests/common/file_bytes.h"

#include "common/safe_file.h"

namespace companion {

bool readFileBytes(const std::string& path, std::string& bytes) {
  std::string content;
  if (!zud::safeReadWhole(path, kMaxInputFile, content)) return false;
  bytes.swap(content);
  return true;
}

}  // namespace companion
