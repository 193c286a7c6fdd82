// zudVirtualP11.cfg: the modules to load, one line each,
// "P11ID=<id>,P11DLL=<path to the module>".
#pragma once

#include <cstddef>
#include <memory>

namespace zud {

constexpr int maxConfigEntries = 32;

struct VirtualConfigEntry {
  char moduleId[256];
  char libraryPath[256];
};

struct VirtualConfig {
  int entryCount = 0;
  VirtualConfigEntry entries[maxConfigEntries];
};

// Reads $ZUDP11PATH/zudVirtualP11.cfg into `config`. Returns 0 on success
// (a missing file gives no entries), 1 when there is no memory for the
// table, 2 when ZUDP11PATH is not set.
int readVirtualConfig(std::unique_ptr<VirtualConfig>& config);

// Looks for `key` in the `length` characters of `line`; the value runs from
// the first "=" at or after the key up to a ",", a line end or the end of
// the line. On entry *valueLength is the capacity of `value`; on return it
// is the value's length. Returns 1 when a value was found and copied with
// its terminator, 0 when there is none or it does not fit (`value` is then
// "" and *valueLength the length it would need).
int getConfigValue(const char* line, std::size_t length, const char* key, char* value, std::size_t* valueLength);

int configEntryCount(const VirtualConfig& config);
// The moduleId of entry `index` copied into `buffer` (256 bytes), and
// `index`; "" and -1 when there is no such entry.
int configIdByIndex(const VirtualConfig& config, int index, char* buffer);
// The libraryPath of the last entry whose moduleId is `moduleId`, copied into
// `buffer` (256 bytes), and that entry's index; "" and -1 when none.
int configPathById(const VirtualConfig& config, const char* moduleId, char* buffer);

}  // namespace zud
