#include "tools/store/common/arguments.h"

#include <cstring>

#include "tools/store/common/exit_codes.h"

namespace wexl::store {

bool parseArguments(int argc, const char* const* argv, std::initializer_list<Option> options) {
  for (int i = 1; i < argc; ++i) {
    const Option* match = nullptr;
    for (const Option& option : options) {
      if (std::strcmp(argv[i], option.name) == 0) {
        match = &option;
        break;
      }
    }
    if (!match) return false;
    if (match->value) {
      if (i + 1 >= argc) return false;
      *match->value = argv[++i];
    } else {
      *match->setting = match->number;
    }
  }
  return true;
}

int checkRequired(std::initializer_list<Requirement> requirements, const Messages& messages) {
  for (const Requirement& requirement : requirements) {
    if (requirement.present) continue;
    if (requirement.message) messages.say("%s", requirement.message);
    return exitBadCommandLine;
  }
  return exitDone;
}

}  // namespace wexl::store
