// Child processes made with fork() for tests of what a process sees of
// another, or of its parent: the child runs a function and ends with its
// result as exit code, without running the parent's exit handlers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zudtest {

// Forks; the child runs `body` and _exits with its result.
pid_t forkChild(const std::function<int()>& body);

// The child's exit code, or -1 when it did not end by itself within
// `seconds` (it is then killed) or ended by a signal.
int awaitChild(pid_t child, int seconds);

// Kills the child and waits for it.
void killChild(pid_t child);

// What a program run as a script runs it left: its exit code (-1 when it
// did not end by itself) and all it wrote to standard output.
struct ProgramOutcome {
  int exitCode = -1;
  std::string output;
};

// Runs the program at `path` with the arguments, each its own argv entry,
// and collects its standard output. `beforeExec`, when given, runs in the
// child just before the program replaces it (limits, environment).
ProgramOutcome runProgram(const std::string& path, const std::vector<std::string>& arguments,
                          const std::function<void()>& beforeExec = {});

}  // namespace zudtest
