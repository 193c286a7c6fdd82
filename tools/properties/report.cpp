/*
 * Builds the one-line properties report from a CK_INFO and writes it with the whole-file writer,
 * mode 0644.
 */
#include "tools/properties/report.h"

#include <cstdio>
#include <cstring>

#include "common/safe_file.h"

namespace wexl {

std::string reportLine(const CK_INFO& info) {
  const char* manufacturer = reinterpret_cast<const char*>(info.manufacturerID);
  std::string line = "MANUFACTURER=";
  // strnlen bounds the copy by the field's size, since the manufacturer field need not hold a NUL.
  line.append(manufacturer, strnlen(manufacturer, sizeof info.manufacturerID));
  char version[16];
  // Version {2, 40} gives "2.40".
  std::snprintf(version, sizeof version, "%d.%d", info.cryptokiVersion.major, info.cryptokiVersion.minor);
  return line + ",VERSION=" + version;
}

bool writeReport(const std::string& path, const std::string& line) { return zud::safeWriteWhole(path, line, 0644); }

}  // namespace wexl
