/*
 * Walks the arguments once, taking the first table entry whose name matches exactly.
 */
#include "tools/runtests/common/options.h"

#include <cstring>

namespace companion {

bool parseOptions(int argc, const char* const* argv, const Option* table, std::size_t size) {
  for (int i = 1; i < argc; ++i) {
    const Option* option = nullptr;
    for (std::size_t k = 0; k < size && !option; ++k)
      if (std::strcmp(argv[i], table[k].name) == 0) option = &table[k];
    if (!option) return false;
    if (option->flag) {
      *option->flag = true;
    } else {
      // The value is taken with ++i, so it is never matched as an option, even when it starts with
      // "-".
      if (i + 1 >= argc) return false;
      *option->value = argv[++i];
    }
  }
  return true;
}

}  // namespace companion
