/*
 * Reads the token table from zudP11.cfg in the configuration directory, as pairs of TOKID and
 * TOKPATH values, into a heap ConfigTable that cfgFree releases. The lookups copy values into
 * caller buffers of cfgValueSize bytes and return the entry's index, or -1 with an empty buffer.
 */
#include "module/core/config.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "common/config_file.h"
#include "common/fixed_string.h"

namespace zud {

int cfgRead(ConfigTable** table) {
  *table = nullptr;
  std::unique_ptr<ConfigTable> result(new (std::nothrow) ConfigTable());
  if (!result) return cfgNoMemory;
  const std::optional<std::string> directory = configDirectory();
  if (!directory) return cfgNoPath;

  // A missing file is a store without tokens.
  configFileRead(*directory + "/zudP11.cfg", "TOKID", "TOKPATH", cfgValueSize - 1, [&](const ConfigLine& line) {
    // The callback returns false once the table holds cfgMaxEntries entries.
    ConfigEntry& entry = result->entries[result->count++];
    copyBounded(entry.tokenId, line.first.c_str());
    copyBounded(entry.tokenPath, line.second.c_str());
    return result->count < cfgMaxEntries;
  });
  *table = result.release();
  return cfgOk;
}

int cfgGetTokenId(const ConfigTable* table, int index, char* buffer) {
  // A null table or an index out of range clears the buffer and returns -1.
  if (!table || index < 0 || static_cast<std::uint32_t>(index) >= table->count) {
    buffer[0] = '\0';
    return -1;
  }
  copyBounded(buffer, cfgValueSize, table->entries[index].tokenId);
  return index;
}

int cfgGetTokenPath(const ConfigTable* table, const char* tokenId, char* buffer) {
  // The search runs from last to first, so when a TOKID appears twice the later line wins. A null
  // table starts at -1 and finds nothing.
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
