/*
 * Runs each tool as a child process through posix_spawn. A single append-only log receives a
 * command line before the run and an ending line after it, and the same descriptor becomes the
 * child's standard output and error. RunLog owns that descriptor, and runTool needs an open log.
 */
#include "tools/runtests/driver/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace runtests {

// O_APPEND puts every write at the end, even while a child writes to the same file. O_RDWR lets
// line() read the last byte. O_CLOEXEC keeps the descriptor out of children except through the
// dup2 actions.
RunLog::RunLog(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644)) {}

RunLog::~RunLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RunLog::line(const std::string& text) {
  std::string out;
  off_t size = ::lseek(fd_, 0, SEEK_END);
  char last = '\n';
  // A child's output may stop mid-line. For example, after a child writes "abc", line("end: x")
  // writes "\nend: x\n". An empty log needs no extra newline, because last starts as '\n'.
  if (size > 0 && ::pread(fd_, &last, 1, size - 1) == 1 && last != '\n') out = "\n";
  out += text;
  out += '\n';
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Any error other than EINTR, or a zero-byte write, drops the rest of the line.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string commandLineForLog(const std::string& path, const std::vector<std::string>& arguments) {
  std::string text = path;
  bool secret = false;
  for (const std::string& argument : arguments) {
    text += ' ';
    text += secret ? "****" : argument;
    // The flag is set by the argument before the current one. For example, {"-passin", "PIN",
    // "-in", "f"} gives "path -passin **** -in f".
    secret = argument == "-tokpin" || argument == "-password" || argument == "-passin";
  }
  return text;
}

namespace {

// Destroys the actions on every return path. Copying is deleted so that destroy never runs twice
// on the same actions.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

std::string endText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + (name ? name : "?") + ")";
  }
  return "ended with status " + std::to_string(status);
}

}  // namespace

bool runTool(RunLog& log, const std::string& path, const std::vector<std::string>& arguments, int seconds) {
  log.line("run: " + commandLineForLog(path, arguments));
  std::vector<char*> argv;
  // argv[0] is the path. The c_str pointers stay valid because path and arguments outlive the
  // spawn call.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child's standard input is /dev/null; its output and errors go to the log.
  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, log.fd(), 1);
  posix_spawn_file_actions_adddup2(&files.actions, log.fd(), 2);

  pid_t child = 0;
  // posix_spawn returns the error number rather than setting errno.
  int error = ::posix_spawn(&child, path.c_str(), &files.actions, nullptr, argv.data(), environ);
  if (error != 0) {
    log.line("end: cannot be started: " + std::string(std::strerror(error)));
    return false;
  }
  int status = 0;
  pid_t waited = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool killed = false;
  for (;;) {
    // Polls without blocking every 20 ms until the deadline. After SIGKILL it blocks, since the
    // child is bound to end.
    waited = ::waitpid(child, &status, killed ? 0 : WNOHANG);
    if (waited < 0 && errno == EINTR) continue;
    // A positive result means the child was reaped; a negative one other than EINTR means it
    // cannot be awaited. The loop stops in both cases.
    if (waited != 0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      killed = true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  log.line(killed ? "end: killed after the time limit of " + std::to_string(seconds) + " seconds"
                  : "end: " + (waited == child ? endText(status) : std::string("cannot be awaited")));
  // Returns true whether the tool exited normally, failed or was killed; only a failed start
  // returns false.
  return true;
}

}  // namespace runtests
