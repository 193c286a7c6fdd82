// The token configuration file zudP11.cfg in the configuration directory
// (common/config_file.h).
//
// One line per token: "TOKID=<id>,TOKPATH=<directory>" (the keys may stand in
// either order). Blank and "#" comment lines take no entry; a line that
// cannot be read is traced with its number and reason and takes no entry
// either. At most 32 entries are read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zud {

constexpr int cfgMaxEntries = 32;
constexpr std::size_t cfgValueSize = 256;  // bytes of a value field, terminator included

struct ConfigEntry {
  char tokenId[cfgValueSize];
  char tokenPath[cfgValueSize];
};

struct ConfigTable {
  std::uint32_t count;
  ConfigEntry entries[cfgMaxEntries];
};

// cfgRead results.
enum : int {
  cfgOk = 0,
  cfgNoMemory = 1,
  cfgNoPath = 2,  // no configuration directory (ZUDP11PATH unset and none found)
};

// Reads the configuration file into a new table (*table, freed with cfgFree).
// A file that cannot be opened is a table without tokens.
int cfgRead(ConfigTable** table);

// Copies the token id of entry `index` to `buffer` (cfgValueSize bytes) and
// returns `index`; an index out of range gives "" and -1.
int cfgGetTokenId(const ConfigTable* table, int index, char* buffer);

// Copies the path of the last entry with that token id to `buffer`
// (cfgValueSize bytes) and returns its index; no such entry gives "" and -1.
int cfgGetTokenPath(const ConfigTable* table, const char* tokenId, char* buffer);

void cfgFree(ConfigTable* table);

}  // namespace zud
