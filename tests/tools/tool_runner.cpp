#include "tests/tools/tool_runner.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace zudtest {

std::string toolPath(const std::string& program) { return std::string(WEXL_TOOL_DIR) + "/" + program; }

ToolOutcome runTool(const std::string& program, const std::vector<std::string>& arguments, long fileSizeLimit) {
  const std::string path = toolPath(program);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (fileSizeLimit > 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // In a sanitizer build a finding (a leak too) ends the tool with a code
    // no tool gives itself, so that it cannot pass for an expected one.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string sanitizerOptions = std::string(options ? options : "") + (options ? ":" : "") + "exitcode=86";
    ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ToolOutcome outcome;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zudtest
