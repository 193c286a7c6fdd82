// What a tool says on standard error when it fails: one line,
// "<program>: <what failed and why>", never a secret. The first report of a
// run is the one printed; a tool that ends with a failure it did not report
// gets a line from its exit code (runTool).
#pragma once

namespace wexl::store {

// The program's name in the lines (runTool sets it from argv[0]).
void setProgramName(const char* argv0);

void reportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a failure was reported in this run.
bool failureReported();

// A tool's exit code or a store library code in words ("failed" for a
// code that only its own program knows).
const char* exitCodeText(int code);

// A line that is no failure (a warning), in the same form.
void reportNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wexl::store
