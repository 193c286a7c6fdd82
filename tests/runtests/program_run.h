// Runs a built program as a script does, for the runtests tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace runtests_test {

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the program with the arguments, each its own argv entry, standard
// input /dev/null.
Outcome runProgram(const std::string& path, const std::vector<std::string>& arguments);
using zudtest::isOneLine;

// Runs a shell command line; true when it ends with 0.
bool shell(const std::string& command);

}  // namespace runtests_test
