#include "tools/store/common/tool_main.h"

#include <csignal>
#include <new>

#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"

namespace wexl::store {

int runTool(int (*tool)(int argc, const char* const* argv), int argc, char** argv) {
  // A file size limit makes a write fail, which the tool reports, instead
  // of ending it half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  setProgramName(argc > 0 ? argv[0] : nullptr);
  int code;
  try {
    code = tool(argc, argv);
  } catch (const std::bad_alloc&) {
    code = exitNoMemory;
  }
  if (code != exitDone && !failureReported()) {
    reportFailure("%s (exit code %d)", exitCodeText(code), code);
  }
  return code;
}

}  // namespace wexl::store
