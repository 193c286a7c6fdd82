// The command-line grammar of the store tools and the companions, over one
// declarative option table per tool. Each argument is compared, whole and
// case-sensitively, with the options in table order; the first equal one
// applies. A value option takes the next argument whatever it looks like; a
// flag option stores its number in its setting. A later occurrence replaces
// an earlier one. "-h" and "--help" print the usage, built from the same
// table, on standard output.
//
// A secret option (a PIN, a password) has a second name that takes a file
// whose first line is the value ("-" for standard input, which may be a
// pipe); when neither is given and standard input is a terminal, the value
// is asked for without echo.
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
  OptionValue* value;              // value option: where its value goes; null for a flag
  int* setting;                    // flag option: the setting it sets ...
  int number;                      // ... to this number
  const char* valueName;           // in the usage: what the value is ("FILE"); null for a flag
  const char* help;                // in the usage: what the option does
  const char* fileName = nullptr;  // secret option: the option naming a file that holds the value
  const char* prompt = nullptr;    // secret option: asked on a terminal when left out (null: never)
};

inline Option valueOption(const char* name, OptionValue& value, const char* valueName, const char* help) {
  return {name, &value, nullptr, 0, valueName, help};
}
inline Option flagOption(const char* name, int& setting, int number, const char* help) {
  return {name, nullptr, &setting, number, nullptr, help};
}
inline Option secretOption(const char* name, const char* fileName, OptionValue& value, const char* valueName,
                           const char* help, const char* prompt) {
  return {name, &value, nullptr, 0, valueName, help, fileName, prompt};
}

// The rows of the token options that most tools share.
inline Option tokenIdOption(OptionValue& tokenId) {
  return valueOption("-tokid", tokenId, "TOKEN", "label of the token");
}
inline Option tokenPinOption(OptionValue& pin) {
  return secretOption("-tokpin", "-tokpinfile", pin, "PIN", "the token's user PIN", "Token PIN");
}

// The usage's head: the program and what it does, in one line.
struct Usage {
  const char* program;
  const char* purpose;
};

// Parses the command line. Nothing when the tool goes on; otherwise its
// exit code: exitDone after the usage was printed, exitBadCommandLine for an
// argument that is no option of the table or a value option with nothing
// after it, exitFile for a secret's file that cannot be read (each after one
// line on standard error).
std::optional<int> parseArguments(int argc, const char* const* argv, const Usage& usage,
                                  std::initializer_list<Option> options);

// Asks for a secret on the terminal without echo when `value` is empty and
// standard input is a terminal.
void promptSecret(const char* prompt, OptionValue& value);

// One required setting, checked in the tool's order: `option` names it for
// standard error; `message` is what a printing tool says on standard output
// when it is missing (null: nothing).
struct Requirement {
  bool present;
  const char* option;
  const char* message = nullptr;
};

// exitDone when every requirement is met; else exitBadCommandLine after the
// first missing one's messages.
int checkRequired(std::initializer_list<Requirement> requirements, const Messages& messages);

}  // namespace wexl::store
