/*
 * Loads the table of modules that the virtual layer forwards to. readVirtualConfig fills a
 * VirtualConfig from zudVirtualP11.cfg in the configuration directory. When configFileRead reports
 * no file read, it falls back to a single entry: the libzudP11.so found beside this library or in
 * its pkcs11/ subdirectory. The remaining functions only read the filled table, copying ids and
 * paths into caller buffers of 256 bytes.
 */
#include "virtual/config.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/config_file.h"
#include "common/fixed_string.h"
#include "common/trace.h"

namespace zud {
namespace {

const char neighbourName[] = "libzudP11.so";

// The directory this library was loaded from, with its trailing "/".
std::string ownDirectory() {
  Dl_info info{};
  // dladdr on a function defined in this library yields the path of the shared object that holds
  // it. A failed lookup or a missing name gives "", and then no neighbour is searched.
  if (::dladdr(reinterpret_cast<void*>(&virtualNeighbourModule), &info) == 0 || !info.dli_fname) return "";
  const std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  // A name with no slash means the current directory; for example, "/opt/lib/libx.so" gives
  // "/opt/lib/".
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace

std::string virtualNeighbourModule() {
  const std::string directory = ownDirectory();
  if (directory.empty()) return "";
  // The directory itself is tried before pkcs11/, so a copy lying beside the library wins.
  for (const std::string& candidate : {directory + neighbourName, directory + "pkcs11/" + neighbourName}) {
    if (::access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return "";
}

int readVirtualConfig(std::unique_ptr<VirtualConfig>& config) {
  config.reset(new (std::nothrow) VirtualConfig());
  if (!config) return 1;
  const std::optional<std::string> directory = configDirectory();
  if (!directory) return 2;
  const std::string path = *directory + "/zudVirtualP11.cfg";
  const bool read =
      configFileRead(path, "P11ID", "P11DLL", sizeof(VirtualConfigEntry::moduleId) - 1, [&](const ConfigLine& line) {
        VirtualConfigEntry& entry = config->entries[config->entryCount++];
        copyBounded(entry.moduleId, line.first.c_str());
        copyBounded(entry.libraryPath, line.second.c_str());
        // The callback answers false once maxConfigEntries entries are filled, the bound that
        // keeps entryCount inside entries.
        return config->entryCount < maxConfigEntries;
      });
  if (read) return 0;
  // No file: serve the token module installed with this one, so that a
  // user with only zudP11.cfg sees the tokens through zudVP11 as well.
  const std::string neighbour = virtualNeighbourModule();
  // A neighbour path too long for the 256-byte field drops the fallback as well. The table stays
  // empty and the result is still 0.
  if (neighbour.empty() || !copyBounded(config->entries[0].libraryPath, neighbour.c_str())) {
    trace(1, "C_Initialize: %s not found and no zudP11 beside zudVP11: no modules\n", path.c_str());
    return 0;
  }
  copyBounded(config->entries[0].moduleId, "zudP11");
  config->entryCount = 1;
  trace(1, "C_Initialize: %s not found, serving %s\n", path.c_str(), neighbour.c_str());
  return 0;
}

int configEntryCount(const VirtualConfig& config) { return config.entryCount; }

int configIdByIndex(const VirtualConfig& config, int index, char* buffer) {
  // A negative or too large index clears the buffer, so the caller never reads stale text.
  if (index < 0 || index >= config.entryCount) {
    buffer[0] = '\0';
    return -1;
  }
  copyBounded(buffer, 256, config.entries[index].moduleId);
  return index;
}

int configPathById(const VirtualConfig& config, const char* moduleId, char* buffer) {
  // The search runs from the last entry down, so a duplicated moduleId resolves to its latest
  // line. With "A" at 0 and "A" at 1, the result is 1.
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
