#include "tools/properties/report.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace wexl {

std::string reportLine(const CK_INFO& info) {
  const char* manufacturer = reinterpret_cast<const char*>(info.manufacturerID);
  std::string line = "MANUFACTURER=";
  line.append(manufacturer, strnlen(manufacturer, sizeof info.manufacturerID));
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d", info.cryptokiVersion.major, info.cryptokiVersion.minor);
  return line + ",VERSION=" + version;
}

bool writeReport(const std::string& path, const std::string& line) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  bool written = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
  return std::fclose(file.release()) == 0 && written;
}

}  // namespace wexl
