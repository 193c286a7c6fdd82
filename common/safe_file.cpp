#include "common/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zud {
namespace {

// Opens `path` with `flags` plus no following of a link at the name and no
// blocking on a FIFO; keeps it only when it is a regular file, and then
// makes its reads and writes blocking again.
FileDescriptor openRegular(const std::string& path, int flags, mode_t mode) {
  FileDescriptor fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileDescriptor();
  int current = ::fcntl(fd.get(), F_GETFL);
  if (current < 0 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) return FileDescriptor();
  return fd;
}

FilePtr streamOf(FileDescriptor fd, const char* mode) {
  if (!fd) return nullptr;
  FilePtr stream(::fdopen(fd.get(), mode));
  if (stream) fd.release();
  return stream;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  return ::close(std::exchange(fd_, -1)) == 0;
}

FileDescriptor safeOpenRead(const std::string& path) { return openRegular(path, O_RDONLY, 0); }

FilePtr safeOpenReadStream(const std::string& path) { return streamOf(safeOpenRead(path), "r"); }

bool safeReadWhole(const std::string& path, std::size_t maxBytes, std::string& content) {
  FileDescriptor fd = safeOpenRead(path);
  if (!fd) return false;
  content.clear();
  char chunk[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // A file that grows past the cap while being read is refused as well.
    if (static_cast<std::size_t>(n) > maxBytes - content.size()) return false;
    content.append(chunk, static_cast<std::size_t>(n));
  }
}

FileDescriptor safeCreate(const std::string& path, mode_t mode) {
  FileDescriptor fd = openRegular(path, O_WRONLY | O_CREAT | O_APPEND, mode);
  // An existing file keeps its owner but gets the mode; truncated only once
  // it is known to be a regular file.
  if (!fd || ::fchmod(fd.get(), mode) != 0 || ::ftruncate(fd.get(), 0) != 0) return FileDescriptor();
  return fd;
}

}  // namespace zud
