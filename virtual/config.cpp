#include "virtual/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/fixed_string.h"
#include "common/safe_file.h"

namespace zud {
namespace {

// Fills one 256-byte field from the line; a missing, empty or over-long
// value leaves it empty, so the entry names no module rather than a cut one.
void readField(const char* line, const char* key, char (&field)[256]) {
  std::size_t length = sizeof field;
  getConfigValue(line, std::strlen(line), key, field, &length);
}

}  // namespace

int getConfigValue(const char* line, std::size_t length, const char* key, char* value, std::size_t* valueLength) {
  const std::size_t capacity = *valueLength;
  if (capacity > 0) value[0] = '\0';
  *valueLength = 0;
  const std::string text(line, strnlen(line, length));
  std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  at = text.find('=', at);
  if (at == std::string::npos) return 0;
  // A carriage return ends the value too, for files written with CR LF.
  std::size_t end = text.find_first_of(",\n\r", at + 1);
  if (end == std::string::npos) end = text.size();
  const std::size_t size = end - at - 1;
  *valueLength = size;
  if (size == 0 || size >= capacity) return 0;
  std::memcpy(value, text.data() + at + 1, size);
  value[size] = '\0';
  return 1;
}

int readVirtualConfig(std::unique_ptr<VirtualConfig>& config) {
  config.reset(new (std::nothrow) VirtualConfig());
  if (!config) return 1;
  const char* home = std::getenv("ZUDP11PATH");
  if (!home) return 2;
  const std::string path = std::string(home) + "/zudVirtualP11.cfg";
  FilePtr file = safeOpenReadStream(path);
  if (!file) return 0;
  char line[1024];
  // Every read counts as an entry, also a blank or a comment line; a line
  // longer than the buffer is read in pieces.
  while (config->entryCount < maxConfigEntries && std::fgets(line, sizeof line, file.get())) {
    VirtualConfigEntry& entry = config->entries[config->entryCount++];
    readField(line, "P11ID=", entry.moduleId);
    readField(line, "P11DLL", entry.libraryPath);
  }
  return 0;
}

int configEntryCount(const VirtualConfig& config) { return config.entryCount; }

int configIdByIndex(const VirtualConfig& config, int index, char* buffer) {
  if (index < 0 || index >= config.entryCount) {
    buffer[0] = '\0';
    return -1;
  }
  copyBounded(buffer, 256, config.entries[index].moduleId);
  return index;
}

int configPathById(const VirtualConfig& config, const char* moduleId, char* buffer) {
  for (int i = config.entryCount - 1; i >= 0; --i) {
    if (std::strcmp(config.entries[i].moduleId, moduleId) == 0) {
      copyBounded(buffer, 256, config.entries[i].libraryPath);
      return i;
    }
  }
  buffer[0] = '\0';
  return -1;
}

}  // namespace zud
