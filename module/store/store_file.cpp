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

}  // namespace

bool fileReadWhole(const std::string& path, std::string& content) {
  return safeReadWhole(path, storeFileMax, content);
}

bool fileStage(const std::string& path, const std::string& content, mode_t mode, std::string& staged) {
  std::size_t slash = path.rfind('/');
  std::string temp = directoryOf(path) + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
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
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  staged.assign(name.data());
  return true;
}

bool fileCommit(const std::string& staged, const std::string& path) {
  if (::rename(staged.c_str(), path.c_str()) != 0) return false;
  int dfd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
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
