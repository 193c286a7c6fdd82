#include "tests/tools/tool_runner.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

namespace zudtest {

std::string toolPath(const std::string& program) { return std::string(WEXL_TOOL_DIR) + "/" + program; }

ToolOutcome runTool(const std::string& program, const std::vector<std::string>& arguments, long fileSizeLimit,
                    const std::string& input) {
  const auto limits = [fileSizeLimit] {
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
  };
  return runProgram(toolPath(program), arguments, limits, input);
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zudtest
