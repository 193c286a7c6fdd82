/*
 * Reads the options as name-value pairs: each known name points a target string at the next
 * argument, so a repeated option overwrites the earlier value.
 */
#include "tools/properties/arguments.h"

#include <cstdio>
#include <cstring>

namespace wexl {

int parseArguments(int argc, const char* const* argv, PropertiesOptions& options) {
  for (int i = 1; i < argc; i += 2) {
    std::string* target = nullptr;
    if (std::strcmp(argv[i], "-dll") == 0) {
      target = &options.module;
    } else if (std::strcmp(argv[i], "-outfile") == 0) {
      target = &options.outFile;
    }
    // Checked before assigning, so a trailing option without a value fails instead of reading past
    // the last argument.
    if (!target || i + 1 >= argc) {
      std::printf("bad parameter");
      return 1;
    }
    *target = argv[i + 1];
  }
  return options.module.empty() || options.outFile.empty() ? 1 : 0;
}

}  // namespace wexl
