// Configuration lines: any bytes as a line, each key, any room.
#include <cstddef>
#include <cstdint>
#include <string>

#include "module/core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);  // stops at the first NUL as the reader does
  char value[zud::cfgValueSize];
  for (const char* key : {"TOKID=", "TOKPATH"}) {
    std::size_t length = zud::cfgValue(line.c_str(), key, value, sizeof value);
    if (length > 0 && length < sizeof value && std::char_traits<char>::length(value) != length) __builtin_trap();
  }
  return 0;
}
