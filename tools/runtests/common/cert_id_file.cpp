/*
 * Reads a certificate id file into memory and takes its key id and token label out by plain
 * substring search, without checking the line's layout. The two extractors work on the bytes that
 * readIdFile fills.
 */
#include "tools/runtests/common/cert_id_file.h"

#include <fstream>

namespace companion {

bool readIdFile(const std::string& path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(kMaxIdFile, '\0');
  in.read(&data[0], static_cast<std::streamsize>(kMaxIdFile));
  // gcount shrinks the buffer to the bytes actually read; a longer file is cut at kMaxIdFile
  // without an error.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

bool idFileKeyId(const std::string& data, std::string& keyId) {
  const std::string key = "KeyId=";
  std::size_t start = data.find(key);
  if (start == std::string::npos) return false;
  start += key.size();
  std::size_t end = data.size();
  while (end > start && (data[end - 1] == '\r' || data[end - 1] == '\n')) --end;
  // For "KeyId=AB;\r\n" the CR and LF are stripped first, then the last byte is dropped, leaving
  // "AB".
  if (end > start) --end;  // the ";"
  if (end == start || end - start > kMaxIdValue) return false;
  keyId = data.substr(start, end - start);
  return true;
}

bool idFileTokenLabel(const std::string& data, std::string& label) {
  const std::string key = "TokenLabel=";
  std::size_t start = data.find(key);
  if (start == std::string::npos) return false;
  start += key.size();
  // The label ends at the first ":KeyLabel=" after it, so a label that itself holds that text is
  // cut short.
  std::size_t end = data.find(":KeyLabel=", start);
  if (end == std::string::npos || end == start || end - start > kMaxIdValue) return false;
  label = data.substr(start, end - start);
  return true;
}

}  // namespace companion
