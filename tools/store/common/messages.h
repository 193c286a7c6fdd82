// What the printing tools (WexlImportP12, WexlExportP12,
// WexlGetTokenNameList) say: each message goes to standard output as it is,
// with no line end added, so consecutive messages run together on one line.
// The other tools are silent on standard output: their Messages print
// nothing. Failures go to standard error (failure.h).
#pragma once

namespace wexl::store {

class Messages {
 public:
  // A printing tool's messages start with "Starting ....".
  static Messages printing();
  static Messages silent() { return Messages(false); }

  void say(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  explicit Messages(bool print) : print_(print) {}
  bool print_;
};

// Stands in for a secret (PIN, password) in a message.
constexpr const char* hiddenSecret = "****";

}  // namespace wexl::store
