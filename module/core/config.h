// The token configuration file "$ZUDP11PATH/zudP11.cfg".
//
// One line per token: "TOKID=<id>,TOKPATH=<directory>" (the keys may stand in
// either order and blanks may stand between TOKPATH and its "="). At most 32
// lines are read; a line without both keys makes the whole file unusable.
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
  cfgNoPath = 2,        // ZUDP11PATH is not set
  cfgNoTokenId = 5,     // a line without a TOKID= value
  cfgNoTokenPath = 6,   // a line without a TOKPATH value
  cfgValueTooLong = 7,  // a value that does not fit its 255 characters
};

// Reads the configuration file into a new table (*table, freed with cfgFree).
// A file that cannot be opened is a table without tokens.
int cfgRead(ConfigTable** table);

// The value of `key` in `line`: everything after the first "=" at or after
// the key, up to a ",", a line break or the end. Returns the value's length
// (0 when there is none); the value is copied to `value` only when it fits
// with its terminator in `valueSize` bytes.
std::size_t cfgValue(const char* line, const char* key, char* value, std::size_t valueSize);

// Copies the token id of entry `index` to `buffer` (cfgValueSize bytes) and
// returns `index`; an index out of range gives "" and -1.
int cfgGetTokenId(const ConfigTable* table, int index, char* buffer);

// Copies the path of the last entry with that token id to `buffer`
// (cfgValueSize bytes) and returns its index; no such entry gives "" and -1.
int cfgGetTokenPath(const ConfigTable* table, const char* tokenId, char* buffer);

void cfgFree(ConfigTable* table);

}  // namespace zud
