// Whole-file reads and writes of the token's files.
//
// A file is always written whole beside its final name, flushed, given its
// mode and then renamed into place, so a reader sees the old file or the
// new one and never a part. Writing can also be split in two: stage every
// new file first, then commit them all, so that a change of several files
// that fails part-way leaves every file as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zud {

// The largest file the module reads from a token directory (16 MiB).
constexpr std::size_t storeFileMax = std::size_t{16} << 20;

// The whole content of `path`; false when it cannot be opened or read, is a
// symbolic link or anything but a regular file (a FIFO would block the
// module), or is longer than storeFileMax.
bool fileReadWhole(const std::string& path, std::string& content);

// Writes `content` to a new file beside `path` with exactly `mode` (the
// umask does not apply) and flushes it; `staged` is its name.
bool fileStage(const std::string& path, const std::string& content, mode_t mode, std::string& staged);

// Renames a staged file over `path` (and makes the rename durable).
bool fileCommit(const std::string& staged, const std::string& path);

// Removes a staged file that will not be committed.
void fileDiscard(const std::string& staged);

// fileStage and fileCommit in one.
bool fileWriteWhole(const std::string& path, const std::string& content, mode_t mode);

bool fileExists(const std::string& path);

}  // namespace zud
