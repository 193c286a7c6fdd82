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

#include "common/safe_file.h"

namespace zud {

// The largest file the module reads from a token directory (16 MiB).
constexpr std::size_t storeFileMax = std::size_t{16} << 20;

// The whole content of `path`; false when it cannot be opened or read, is a
// symbolic link or anything but a regular file (a FIFO would block the
// module), or is longer than storeFileMax.
bool fileReadWhole(const std::string& path, std::string& content);

// fileReadWhole that tells a missing file from one that is there but cannot
// be read (another user's file, an I/O error).
enum class FileRead { ok, absent, unreadable };
FileRead fileRead(const std::string& path, std::string& content);

// Writes `content` to a new file beside `path` with exactly `mode` (the
// umask does not apply) and flushes it; `staged` is its name.
bool fileStage(const std::string& path, const std::string& content, mode_t mode, std::string& staged);

// fileStage under the name `staged` itself (replacing a file left there).
bool fileStageAs(const std::string& staged, const std::string& content, mode_t mode);

// Renames a staged file over `path` (and makes the rename durable).
bool fileCommit(const std::string& staged, const std::string& path);

// Links a staged file in as `path` only when no file of that name exists,
// and removes the staged name: false (errno EEXIST when the name was taken)
// leaves an existing file untouched.
bool fileCommitNew(const std::string& staged, const std::string& path);

// rename(2): 0, or -1 with errno. Every rename of the token's files goes
// through it.
int fileRename(const std::string& from, const std::string& to);

// Removes a staged file that will not be committed.
void fileDiscard(const std::string& staged);

// fileStage and fileCommit in one.
bool fileWriteWhole(const std::string& path, const std::string& content, mode_t mode);

bool fileExists(const std::string& path);

}  // namespace zud
