#include "tools/store/common/tool_main.h"

#include <new>

#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"

namespace wexl::store {

int runTool(int (*tool)(int argc, const char* const* argv), int argc, char** argv) {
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
