#include "module/store/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/safe_file.h"

namespace zud {
namespace {

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Gives the new file its mode, writes `content` whole, flushes it to disk
// and closes it.
bool writeAndClose(int fd, const std::string& content, mode_t mode) {
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

FileRead fileRead(const std::string& path, std::string& content) {
  if (safeReadWhole(path, storeFileMax, content)) return FileRead::ok;
  // Nothing at all at the name is "absent"; a link, a FIFO, a file too long
  // or one that cannot be read is "unreadable".
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return FileRead::absent;
  return FileRead::unreadable;
}

bool fileReadWhole(const std::string& path, std::string& content) { return fileRead(path, content) == FileRead::ok; }

bool fileStage(const std::string& path, const std::string& content, mode_t mode, std::string& staged) {
  std::size_t slash = path.rfind('/');
  std::string temp = directoryOf(path) + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  if (!writeAndClose(fd, content, mode)) {
    ::unlink(name.data());
    return false;
  }
  staged.assign(name.data());
  return true;
}

bool fileStageAs(const std::string& staged, const std::string& content, mode_t mode) {
  ::unlink(staged.c_str());
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!writeAndClose(fd, content, mode)) {
    ::unlink(staged.c_str());
    return false;
  }
  return true;
}

bool fileCommit(const std::string& staged, const std::string& path) {
  if (fileRename(staged, path) != 0) return false;
  syncDirectoryOf(path);
  return true;
}

void syncDirectoryOf(const std::string& path) {
  int dfd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

bool fileCommitNew(const std::string& staged, const std::string& path) {
  bool linked = ::link(staged.c_str(), path.c_str()) == 0;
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
  fileDiscard(staged);
  return false;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zud
