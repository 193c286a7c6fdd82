#include "tools/store/common/tool_main.h"

#include <new>

#include "tools/store/common/exit_codes.h"

namespace wexl::store {

int runTool(int (*tool)(int argc, const char* const* argv), int argc, char** argv) {
  try {
    return tool(argc, argv);
  } catch (const std::bad_alloc&) {
    return exitNoMemory;
  }
}

}  // namespace wexl::store
