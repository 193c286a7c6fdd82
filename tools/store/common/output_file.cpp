#include "tools/store/common/output_file.h"

#include <sys/stat.h>

#include <utility>

namespace wexl::store {

OutputFile::OutputFile(std::string path, const char* mode) : path_(std::move(path)), file_(std::fopen(path_.c_str(), mode)) {}

OutputFile::~OutputFile() { close(); }

bool OutputFile::write(const void* data, std::size_t size) {
  if (!file_) return false;
  if (size == 0 || std::fwrite(data, 1, size, file_) == size) return true;
  discard();
  return false;
}

bool OutputFile::close() {
  if (!file_) return false;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (written && closed) return true;
  discard();
  return false;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  // Only a file of ours goes: a device such as /dev/full stays.
  struct stat status;
  if (::stat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode)) std::remove(path_.c_str());
}

}  // namespace wexl::store
