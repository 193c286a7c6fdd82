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
// did not end by itself), all it wrote to standard output and all it wrote
// to standard error.
struct ProgramOutcome {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// Runs the program at `path` with the arguments, each its own argv entry,
// and collects its standard output and error. `beforeExec`, when given, runs
// in the child just before the program replaces it (limits, environment).
// Standard input is a pipe that holds `input` (empty: at its end at once).
ProgramOutcome runProgram(const std::string& path, const std::vector<std::string>& arguments,
                          const std::function<void()>& beforeExec = {}, const std::string& input = {});

// True when `text` is one line that starts with `start`: what a failing
// program says on standard error.
bool isOneLine(const std::string& text, const std::string& start);

}  // namespace zudtest
