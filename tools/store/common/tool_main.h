// The frame of a tool's main: runs the tool and gives its exit code.
// Running out of memory anywhere ends the tool with exitNoMemory, after the
// owners of what it took have cleaned up. A failure the tool did not report
// itself gets its one line on standard error from the exit code.
#pragma once

namespace wexl::store {

int runTool(int (*tool)(int argc, const char* const* argv), int argc, char** argv);

}  // namespace wexl::store
