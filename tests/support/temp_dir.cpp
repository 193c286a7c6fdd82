/*
 * Temporary directories under the system temp path, made unique by mkdtemp and removed recursively
 * by the destructor, plus whole-file read, write and exists helpers.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zudtest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zudtest.XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace zudtest
