// The companions' command lines: one table of options per program and one
// parser. Each argument is compared whole and case-sensitively with the
// table's names in order; a value option takes the next argument, whatever
// it looks like; a flag takes none; a later option overrides an earlier one.
#pragma once

#include <optional>
#include <string>

namespace companion {

struct Option {
  const char* name;
  std::optional<std::string>* value;  // a value option's setting, or
  bool* flag;                         // a flag's setting
};

// False for a bad command line: an argument that is no option of the table,
// or a value option with nothing after it.
bool parseOptions(int argc, const char* const* argv, const Option* table, std::size_t size);

template <std::size_t N>
bool parseOptions(int argc, const char* const* argv, const Option (&table)[N]) {
  return parseOptions(argc, argv, table, N);
}

}  // namespace companion
