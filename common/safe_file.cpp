#include "common/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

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

// While it lives, SIGXFSZ is blocked in this thread, so that a write past
// the file size limit fails with EFBIG instead of ending the process; a
// SIGXFSZ raised meanwhile is taken back before the mask is restored.
class SizeLimitAsError {
 public:
  SizeLimitAsError() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
  }
  ~SizeLimitAsError() {
    sigset_t pending;
    if (!sigismember(&previous_, SIGXFSZ) && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
      const timespec none{0, 0};
      sigtimedwait(&signal_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SizeLimitAsError(const SizeLimitAsError&) = delete;
  SizeLimitAsError& operator=(const SizeLimitAsError&) = delete;

 private:
  sigset_t signal_;
  sigset_t previous_;
};

bool writeAll(int fd, const void* data, std::size_t size) {
  SizeLimitAsError limit;
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the new file its mode, writes it whole, flushes it to disk and
// closes it.
bool writeAndClose(FileDescriptor fd, const void* data, std::size_t size, mode_t mode) {
  bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), data, size) && ::fsync(fd.get()) == 0;
  return ::close(fd.release()) == 0 && ok;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A FIFO, socket or character device at `path` (through a link too).
bool isStreamMode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// Whether `path` is to be written directly: a FIFO, socket or character
// device at the path itself; through a link, only the process's own
// descriptors (/dev/stdout is a link to /proc/self/fd/1) or a character
// device (a terminal, /dev/null). A link to a FIFO elsewhere may have been
// planted to read what we write: it is replaced like any other link.
bool isStream(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return isStreamMode(st.st_mode);
  char target[64];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  const std::string link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  const bool ownDescriptor = link.rfind("/proc/self/fd/", 0) == 0 || link.rfind("/dev/fd/", 0) == 0;
  return ::stat(path.c_str(), &st) == 0 && (ownDescriptor ? isStreamMode(st.st_mode) : S_ISCHR(st.st_mode));
}

bool writeStream(const std::string& path, const void* data, std::size_t size) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
  return writeAll(fd.get(), data, size);
}

}  // namespace

bool safeStage(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string& staged) {
  std::size_t slash = path.rfind('/');
  std::string temp = directoryOf(path) + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));  // exclusive create, 0600
  if (!fd) return false;
  if (!writeAndClose(std::move(fd), data, size, mode)) {
    const int saved = errno;
    ::unlink(name.data());
    errno = saved;
    return false;
  }
  staged.assign(name.data());
  return true;
}

bool safeStageAs(const std::string& staged, const void* data, std::size_t size, mode_t mode) {
  ::unlink(staged.c_str());
  FileDescriptor fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  if (!writeAndClose(std::move(fd), data, size, mode)) {
    ::unlink(staged.c_str());
    return false;
  }
  return true;
}

void syncDirectoryOf(const std::string& path) {
  FileDescriptor dfd(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd) ::fsync(dfd.get());
}

bool safeWriteWhole(const std::string& path, const void* data, std::size_t size, mode_t mode) {
  if (isStream(path)) return writeStream(path, data, size);
  std::string staged;
  if (!safeStage(path, data, size, mode, staged)) return false;
  if (std::rename(staged.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(staged.c_str());
    errno = saved;
    return false;
  }
  syncDirectoryOf(path);
  return true;
}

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
