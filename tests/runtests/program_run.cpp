/*
 * Runs a built program with posix_spawn, with standard input from /dev/null and standard output
 * and error sent to files in a temporary directory. It then waits for the program and reads both
 * files back into an Outcome. shell runs a command line through std::system.
 */
#include "tests/runtests/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace runtests_test {

Outcome runProgram(const std::string& path, const std::vector<std::string>& arguments) {
  zudtest::TempDir capture;
  const std::string outputFile = capture.file("output");
  const std::string errorFile = capture.file("errors");
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The child's output and errors go to files rather than pipes, so nothing has to read them while
  // it runs; both are read back after it ends.
  posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  int error = ::posix_spawn(&child, path.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  Outcome outcome;
  // When the spawn fails, the outcome keeps exitCode -1 and empty output.
  if (error != 0) return outcome;
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal reports 128 plus the signal number, as a shell does: SIGKILL gives
  // 137.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.output = zudtest::readFile(outputFile);
  outcome.errors = zudtest::readFile(errorFile);
  return outcome;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace runtests_test
