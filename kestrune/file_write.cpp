/*
 * Writes a byte vector to a file whole or not at all. The data goes into a uniquely named
 * temporary beside the target, is flushed to disk, and then replaces the target by rename.
 * writeAll loops over partial writes and retries when a write is interrupted. On any failure the
 * temporary is unlinked and the target keeps its old contents.
 */
#include "kestrune/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/safe_file.h"

namespace kestrune {
namespace {

using zud::FileDescriptor;

bool writeAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // A write that returns zero counts as failure, so the loop cannot spin forever without
    // progress.
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool fileWriteWhole(const std::string& path, const Bytes& bytes) {
  std::string name = path + ".XXXXXX";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // mkstemp creates the file with mode 0600, whatever the umask.
  FileDescriptor file(::mkstemp(pattern.data()));
  if (file.get() < 0) return false;
  const std::string temporary(pattern.data());
  // The fsync comes before the rename, so the target name never points at data that has not
  // reached the disk.
  const bool written =
      ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  // A failed close also counts as a failure.
  if (!file.close() || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kestrune
