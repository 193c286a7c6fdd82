#include "tools/store/common/tool_main.h"

#include <csignal>
#include <new>

#include "tools/store/common/exit_codes.h"

namespace wexl::store {

int runTool(int (*tool)(int argc, const char* const* argv), int argc, char** argv) {
  // A file size limit makes a write fail, which the tool reports, instead
  // of ending it half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return tool(argc, argv);
  } catch (const std::bad_alloc&) {
    return exitNoMemory;
  }
}

}  // namespace wexl::store
