// Configuration lines: any bytes as a line, read for both files' keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // The same bytes are read under both key pairs, TOKID/TOKPATH and P11ID/P11DLL, which the two
  // configuration files use.
  for (const auto& keys : {std::pair<std::string_view, std::string_view>{"TOKID", "TOKPATH"}, {"P11ID", "P11DLL"}}) {
    const zud::ConfigLine read = zud::configLineRead(line, keys.first, keys.second, 255);
    const bool entry = read.kind == zud::ConfigLineKind::entry;
    // An entry traps unless both values are non-empty and no longer than the 255 passed as the
    // limit.
    if (entry && (read.first.empty() || read.second.empty() || read.first.size() > 255 || read.second.size() > 255))
      __builtin_trap();
    // A line read as bad must carry a reason.
    if (read.kind == zud::ConfigLineKind::bad && read.reason.empty()) __builtin_trap();
  }
  return 0;
}
