// Opening files that another user or a hostile directory may have put in
// place: no symbolic link is followed at the file's own name, and only a
// regular file is used. A FIFO, device or socket is refused without
// blocking (the file is opened with O_NONBLOCK, checked with fstat, and only
// then switched back to blocking reads).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace zud {

// Owner of a file descriptor; closes it when dropped.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor on; the owner is empty afterwards.
  int release();
  // Closes the descriptor now (the owner is empty afterwards); false when
  // close() reports an error, which may be a write that did not reach the
  // file. True when there was nothing to close.
  bool close();

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened for reading; empty when `path` is missing, a
// symbolic link, or not a regular file.
FileDescriptor safeOpenRead(const std::string& path);

// The same as a stdio stream (mode "r").
FilePtr safeOpenReadStream(const std::string& path);

// Reads the whole regular file at `path` if it holds at most `maxBytes`;
// false when it cannot be opened, is not a regular file, is longer, or a
// read fails.
bool safeReadWhole(const std::string& path, std::size_t maxBytes, std::string& content);

// Writing a file whole or not at all. The content goes to a new file beside
// `path` (".<name>.XXXXXX": exclusive create, so no link is followed), is
// flushed to disk and given exactly `mode` (the umask does not apply), and
// is then renamed over `path`, and the rename is made durable: a reader sees
// the old file or the new one whole, a link planted at `path` is replaced,
// never written through, and a failure (a full disk, a size limit: SIGXFSZ
// is held back while writing, so the limit is a write error) leaves `path`
// as it was and no temporary file behind.
//
// safeStage writes the new file and names it in `staged`; safeStageAs
// writes it under the name `staged` itself (replacing a file left there).
bool safeStage(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string& staged);
bool safeStageAs(const std::string& staged, const void* data, std::size_t size, mode_t mode);
// Makes a change of the names in the directory of `path` durable.
void syncDirectoryOf(const std::string& path);
// safeStage, rename over `path`, syncDirectoryOf. An existing `path` that
// is a FIFO, socket or character device (a terminal, a pipe), or a link to
// a character device or to one of the process's own descriptors
// (/dev/stdout), is not replaced but written directly. On failure
// errno tells why (ENOSPC, EFBIG for a size limit, ENOENT, EACCES...).
bool safeWriteWhole(const std::string& path, const void* data, std::size_t size, mode_t mode);
inline bool safeWriteWhole(const std::string& path, const std::string& content, mode_t mode) {
  return safeWriteWhole(path, content.data(), content.size(), mode);
}

// Creates or truncates a regular file for appending with exactly `mode`
// (the umask does not apply; an existing file is given it); refuses a
// symbolic link or a non-regular file at `path`. Empty on failure.
FileDescriptor safeCreate(const std::string& path, mode_t mode);

}  // namespace zud
