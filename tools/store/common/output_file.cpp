/*
 * Writes an output file whole through safeWriteWhole and turns its success or failure into
 * exitDone or exitFile.
 */
#include "tools/store/common/output_file.h"

#include "common/safe_file.h"
#include "tools/store/common/exit_codes.h"

namespace wexl::store {

int writeOutputFile(const std::string& path, std::string_view content, mode_t mode) {
  return zud::safeWriteWhole(path, content.data(), content.size(), mode) ? exitDone : exitFile;
}

}  // namespace wexl::store
