// The driver's run: the store tools and the companions one after another
// against the first token of the token list, each fed the files the
// previous ones wrote.
#pragma once

#include <string>

namespace runtests {

// Exit codes of the driver.
enum RunResult {
  kRunComplete = 0,
  kToolNotStarted = 1,   // a tool could not be started
  kListNotOpened = 2,    // the log, a list or the certificate id file could not be opened
  kNoTokenLabel = 3      // the token list could not be read or holds no TokenLabel
};

// How long one tool may run before the driver ends it (a build setting,
// ZUD_RUNTESTS_TOOL_SECONDS).
constexpr int kToolTimeLimitSeconds = ZUD_RUNTESTS_TOOL_SECONDS;

struct RunDirectories {
  std::string data;   // the data files, the lists and runtests.log
  std::string tools;  // the tools' programs
  int toolSeconds = kToolTimeLimitSeconds;  // the time limit of each tool run
};

// The whole run; returns one of the RunResult codes.
int runTests(const RunDirectories& directories);

}  // namespace runtests
