// runtests: runs the store tools and their companions one after another
// against the first token of the store. It takes no options and prints
// nothing; the tools' output and the command lines go to runtests.log in
// the data directory. Both directories are fixed when it is built.
#include "tools/runtests/driver/run_steps.h"

int main() { return runtests::runTests({ZUD_RUNTESTS_DATA_DIR, ZUD_RUNTESTS_TOOLS_DIR}); }
