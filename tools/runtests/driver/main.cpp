// runtests: runs the store tools and their companions one after another
// against the first token of the store. It takes no options but -h/--help
// and prints nothing else on standard output; the tools' output and the
// command lines go to runtests.log in the data directory. Both directories
// are fixed when it is built. A failed run says why on standard error.
#include "tools/runtests/driver/run_steps.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/tool_main.h"

namespace {

const char* resultText(int result) {
  switch (result) {
    case runtests::kToolNotStarted: return "a tool could not be started (see runtests.log)";
    case runtests::kListNotOpened: return "the log, a list or the certificate id file could not be opened";
    case runtests::kNoTokenLabel: return "the token list could not be read or holds no TokenLabel";
    default: return "failed";
  }
}

int runAll(int argc, const char* const* argv) {
  if (auto done =
          wexl::store::parseArguments(argc, argv,
                                      {"runtests",
                                       "Runs the store tools and their companions against the first token of the store "
                                       "(data in " ZUD_RUNTESTS_DATA_DIR ", tools in " ZUD_RUNTESTS_TOOLS_DIR ")."},
                                      {})) {
    return *done;
  }
  const int result = runtests::runTests({ZUD_RUNTESTS_DATA_DIR, ZUD_RUNTESTS_TOOLS_DIR});
  if (result != runtests::kRunComplete) wexl::store::reportFailure("%s", resultText(result));
  return result;
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(runAll, argc, argv); }
