#include "module/core/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/fixed_string.h"
#include "common/safe_file.h"
#include "common/trace.h"

namespace zud {

std::size_t cfgValue(const char* line, const char* key, char* value, std::size_t valueSize) {
  const char* at = std::strstr(line, key);
  if (!at) return 0;
  const char* equals = std::strchr(at, '=');
  if (!equals) return 0;
  const char* start = equals + 1;
  // A carriage return ends a value too: files written on other systems end
  // their lines with CR LF.
  std::size_t length = std::strcspn(start, ",\r\n");
  if (length == 0) return 0;
  if (length < valueSize) {
    std::memcpy(value, start, length);
    value[length] = '\0';
  }
  return length;
}

int cfgRead(ConfigTable** table) {
  *table = nullptr;
  std::unique_ptr<ConfigTable> result(new (std::nothrow) ConfigTable());
  if (!result) return cfgNoMemory;
  const char* base = std::getenv("ZUDP11PATH");
  if (!base) return cfgNoPath;

  std::string path = std::string(base) + "/zudP11.cfg";
  FilePtr file = safeOpenReadStream(path);
  if (file) {
    char line[1024];
    while (result->count < cfgMaxEntries && std::fgets(line, sizeof line, file.get())) {
      ConfigEntry& entry = result->entries[result->count];
      std::size_t idLength = cfgValue(line, "TOKID=", entry.tokenId, sizeof entry.tokenId);
      if (idLength == 0) return cfgNoTokenId;
      std::size_t pathLength = cfgValue(line, "TOKPATH", entry.tokenPath, sizeof entry.tokenPath);
      if (pathLength == 0) return cfgNoTokenPath;
      if (idLength >= sizeof entry.tokenId || pathLength >= sizeof entry.tokenPath) {
        // A value cut to fit would name another token or directory.
        trace(1, "cfgRead: a value of line %u is longer than %zu characters\n", result->count + 1,
              cfgValueSize - 1);
        return cfgValueTooLong;
      }
      ++result->count;
    }
  }
  *table = result.release();
  return cfgOk;
}

int cfgGetTokenId(const ConfigTable* table, int index, char* buffer) {
  if (!table || index < 0 || static_cast<std::uint32_t>(index) >= table->count) {
    buffer[0] = '\0';
    return -1;
  }
  copyBounded(buffer, cfgValueSize, table->entries[index].tokenId);
  return index;
}

int cfgGetTokenPath(const ConfigTable* table, const char* tokenId, char* buffer) {
  for (int i = table ? static_cast<int>(table->count) - 1 : -1; i >= 0; --i) {
    if (std::strcmp(table->entries[i].tokenId, tokenId) == 0) {
      copyBounded(buffer, cfgValueSize, table->entries[i].tokenPath);
      return i;
    }
  }
  buffer[0] = '\0';
  return -1;
}

void cfgFree(ConfigTable* table) { delete table; }

}  // namespace zud
