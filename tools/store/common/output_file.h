// The files a tool writes, each written whole or not at all
// (common/safe_file.h): a reader sees the old file or the new one, a link
// planted at the path is replaced, not written through, and a full disk or
// a size limit leaves the old file and nothing else. An existing terminal,
// pipe or /dev/stdout at the path is written directly.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace wexl::store {

// Lists, certificates, signatures: anyone may read them.
constexpr mode_t publicOutputMode = 0644;
// Plaintexts, key ids, PKCS#12 files: their owner only.
constexpr mode_t privateOutputMode = 0600;

// 0, or 2 (exitFile) when the file could not be written whole.
int writeOutputFile(const std::string& path, std::string_view content, mode_t mode);

}  // namespace wexl::store
