// zudVirtualP11.cfg in the configuration directory (common/config_file.h):
// the modules to load, one line each, "P11ID=<id>,P11DLL=<path to the
// module>". Blank and "#" comment lines take no entry; a line that cannot be
// read is traced with its number and reason and takes none either. Without
// the file, the zudP11 installed beside zudVP11 (or in pkcs11/ beside it) is
// the one module.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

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

// Reads the configuration into `config`. Returns 0 on success (a missing
// file with no zudP11 beside this library gives no entries), 1 when there
// is no memory for the table, 2 when there is no configuration directory.
int readVirtualConfig(std::unique_ptr<VirtualConfig>& config);

// The zudP11 library beside this one, or in the pkcs11/ directory beside
// it; "" when there is neither.
std::string virtualNeighbourModule();

int configEntryCount(const VirtualConfig& config);
// The moduleId of entry `index` copied into `buffer` (256 bytes), and
// `index`; "" and -1 when there is no such entry.
int configIdByIndex(const VirtualConfig& config, int index, char* buffer);
// The libraryPath of the last entry whose moduleId is `moduleId`, copied into
// `buffer` (256 bytes), and that entry's index; "" and -1 when none.
int configPathById(const VirtualConfig& config, const char* moduleId, char* buffer);

}  // namespace zud
