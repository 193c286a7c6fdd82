// Runs a store tool as a script runs it: the built program as a child
// process, its standard output collected, its exit code returned.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zudtest {

using ToolOutcome = ProgramOutcome;

// The path of a built store tool (WexlImportP12, ...).
std::string toolPath(const std::string& program);

// Runs the tool with the arguments. A non-zero `fileSizeLimit` caps the size
// of every file the tool writes (RLIMIT_FSIZE, the signal ignored), so that
// writes past it fail. Standard input is a pipe holding `input`.
ToolOutcome runTool(const std::string& program, const std::vector<std::string>& arguments, long fileSizeLimit = 0,
                    const std::string& input = {});

// Runs a shell command line; its exit code (output discarded unless
// redirected by the command).
int shell(const std::string& command);

}  // namespace zudtest
