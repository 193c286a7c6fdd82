#include "tools/store/common/id_files.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/list_line.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/output_file.h"

namespace wexl::store {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads the whole file into `content` when it holds at most `limit` bytes.
// False when it cannot be opened or read or holds more.
template <typename Bytes>
bool readAtMost(const std::string& path, std::size_t limit, Bytes& content) {
  InputFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  content.resize(limit + 1);  // one byte more tells a longer file
  const std::size_t size = std::fread(content.data(), 1, content.size(), file.get());
  if (std::ferror(file.get()) || size > limit) return false;
  content.resize(size);
  return true;
}

}  // namespace

SecretBytes::~SecretBytes() { ::explicit_bzero(bytes_.data(), bytes_.size()); }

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
