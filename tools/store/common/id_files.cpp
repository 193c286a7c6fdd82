#include "tools/store/common/id_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/list_line.h"
#include "common/safe_file.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/output_file.h"

namespace wexl::store {
namespace {

// Reads the whole file into `content` when it holds at most `limit` bytes.
// False when it cannot be opened or read, holds more, or is no regular file
// (a FIFO or device would block the tool, a directory is no input).
template <typename Bytes>
bool readAtMost(const std::string& path, std::size_t limit, Bytes& content) {
  zud::FileDescriptor file = zud::safeOpenRead(path);
  if (!file) return false;
  content.resize(limit + 1);  // one byte more tells a longer file
  std::size_t size = 0;
  while (size < content.size()) {
    const ssize_t n = ::read(file.get(), content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > limit) return false;
  content.resize(size);
  return true;
}

}  // namespace

int readWholeFile(const std::string& path, SecretBytes& content) {
  if (!readAtMost(path, wholeFileLimit, content.bytes()) || content.bytes().empty()) return exitFile;
  return exitDone;
}

int writeWholeFile(const std::string& path, const ByteBuffer& content) {
  return writeOutputFile(path, std::string_view(reinterpret_cast<const char*>(content.data), content.length),
                         privateOutputMode);
}

int readIdFile(const std::string& path, std::string& data) {
  return readAtMost(path, idFileLimit - 1, data) ? exitDone : exitFile;
}

bool getIdFileValue(std::string_view data, std::string_view name, std::string& value, std::size_t capacity) {
  std::string field;
  if (!zud::listFieldValue(data, name, field) || field.empty() || field.size() > capacity) return false;
  value.swap(field);
  return true;
}

int readKeyIdOfCertIdFile(const std::string& path, std::string& keyId, const Messages& messages) {
  std::string data;
  if (readIdFile(path, data) != exitDone) {
    messages.say("failure reading file %s", path.c_str());
    return exitFile;
  }
  return getIdFileValue(data, "KeyId", keyId) ? exitDone : exitNoKeyId;
}

}  // namespace wexl::store
