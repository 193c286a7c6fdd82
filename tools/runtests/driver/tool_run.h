// Starts one tool of the run and waits for it to end. The tool's standard
// output and error go to the run's log, with a line before (the command
// line, secrets masked) and a line after (how the tool ended).
#pragma once

#include <string>
#include <vector>

namespace runtests {

class RunLog {
 public:
  // Opens (appending, creating) the log file, readable too so that line() can
  // see its last byte; isOpen() tells whether it could. A link at the path
  // is not followed. Every line is written at once, unbuffered, so a run
  // that is killed keeps what it logged.
  explicit RunLog(const std::string& path);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Appends text, starting a new line first when the log does not end with one.
  void line(const std::string& text);

 private:
  int fd_;
};

// The command line as the log shows it: the path and the arguments joined by
// single blanks, with the value after -tokpin, -password and -passin as "****".
std::string commandLineForLog(const std::string& path, const std::vector<std::string>& arguments);

// Runs the program at path with the arguments, each its own argv entry, and
// waits for it; one still running after `seconds` is killed (SIGKILL) and
// the log says so. False when it cannot be started.
bool runTool(RunLog& log, const std::string& path, const std::vector<std::string>& arguments, int seconds);

}  // namespace runtests
