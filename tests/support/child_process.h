// Child processes made with fork() for tests of what a process sees of
// another, or of its parent: the child runs a function and ends with its
// result as exit code, without running the parent's exit handlers.
#pragma once

#include <sys/types.h>

#include <functional>

namespace zudtest {

// Forks; the child runs `body` and _exits with its result.
pid_t forkChild(const std::function<int()>& body);

// The child's exit code, or -1 when it did not end by itself within
// `seconds` (it is then killed) or ended by a signal.
int awaitChild(pid_t child, int seconds);

// Kills the child and waits for it.
void killChild(pid_t child);

}  // namespace zudtest
