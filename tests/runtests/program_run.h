// Runs a built program as a script does, for the runtests tests.
#pragma once

#include <string>
#include <vector>

namespace runtests_test {

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs the program with the arguments, each its own argv entry.
Outcome runProgram(const std::string& path, const std::vector<std::string>& arguments);
// Runs a shell command line; true when it ends with 0.
bool shell(const std::string& command);

}  // namespace runtests_test
