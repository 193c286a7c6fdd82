// The frame of a store tool's main: runs the tool and gives its exit code.
// Running out of memory anywhere ends the tool with exitNoMemory, after the
// owners of what it took have cleaned up.
#pragma once

namespace wexl::store {

int runTool(int (*tool)(int argc, const char* const* argv), int argc, char** argv);

}  // namespace wexl::store
