/*
 * Puts the token's size limit and its stage-then-commit order on top of the safe_file helpers.
 * fileRead tries a bounded read and, when that fails, uses lstat to decide whether anything is at
 * the name. fileWriteWhole stages a copy and renames it over the target. fileCommitNew links
 * instead of renaming, so a name that is already taken makes it fail.
 */
#include "module/store/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/safe_file.h"

namespace zud {

FileRead fileRead(const std::string& path, std::string& content) {
  if (safeReadWhole(path, storeFileMax, content)) return FileRead::ok;
  // Nothing at all at the name is "absent"; a link, a FIFO, a file too long
  // or one that cannot be read is "unreadable".
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as unreadable, not absent.
  // ENOTDIR covers a path component that is a regular file.
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return FileRead::absent;
  return FileRead::unreadable;
}

bool fileReadWhole(const std::string& path, std::string& content) { return fileRead(path, content) == FileRead::ok; }

bool fileStage(const std::string& path, const std::string& content, mode_t mode, std::string& staged) {
  return safeStage(path, content.data(), content.size(), mode, staged);
}

bool fileStageAs(const std::string& staged, const std::string& content, mode_t mode) {
  return safeStageAs(staged, content.data(), content.size(), mode);
}

bool fileCommit(const std::string& staged, const std::string& path) {
  if (fileRename(staged, path) != 0) return false;
  syncDirectoryOf(path);
  return true;
}

bool fileCommitNew(const std::string& staged, const std::string& path) {
  bool linked = ::link(staged.c_str(), path.c_str()) == 0;
  // The errno from link is kept because the unlink in fileDiscard could overwrite it, and callers
  // check it for EEXIST.
  int saved = errno;
  fileDiscard(staged);
  if (linked) syncDirectoryOf(path);
  errno = saved;
  return linked;
}

void fileDiscard(const std::string& staged) {
  if (!staged.empty()) ::unlink(staged.c_str());
}

bool fileWriteWhole(const std::string& path, const std::string& content, mode_t mode) {
  std::string staged;
  if (!fileStage(path, content, mode, staged)) return false;
  if (fileCommit(staged, path)) return true;
  // When the rename fails, the staged copy is removed so that it is not left beside the target.
  fileDiscard(staged);
  return false;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zud
