// The store tools' command-line grammar over one declarative option table per
// tool. Each argument is compared, whole and case-sensitively, with the
// options in table order; the first equal one applies. A value option takes
// the next argument whatever it looks like; a flag option stores its number
// in its setting. A later occurrence replaces an earlier one.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "tools/store/common/messages.h"

namespace wexl::store {

// A value option's setting: empty until given (an empty text counts as given).
using OptionValue = std::optional<std::string>;

struct Option {
  const char* name;
  OptionValue* value;  // value option: where its value goes; null for a flag
  int* setting;        // flag option: the setting it sets ...
  int number;          // ... to this number
};

inline Option valueOption(const char* name, OptionValue& value) { return {name, &value, nullptr, 0}; }
inline Option flagOption(const char* name, int& setting, int number) { return {name, nullptr, &setting, number}; }

// False for an argument that is no option of the table, or a value option
// with nothing after it.
bool parseArguments(int argc, const char* const* argv, std::initializer_list<Option> options);

// One required setting, checked in the tool's order; `message` is what a
// printing tool says when it is missing (null: nothing).
struct Requirement {
  bool present;
  const char* message = nullptr;
};

// exitDone when every requirement is met; else exitBadCommandLine after the
// first missing one's message.
int checkRequired(std::initializer_list<Requirement> requirements, const Messages& messages);

}  // namespace wexl::store
