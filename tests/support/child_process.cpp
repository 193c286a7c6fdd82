/*
 * Test helpers for child processes: fork a child that runs a function, wait for it with a time
 * limit, kill it, or run a program with its three standard streams connected to pipes. Every path
 * that ends a child also reaps it with waitpid. runProgram feeds the input first, then reads
 * output and errors together until both close, and only then waits for the exit status.
 */
#include "tests/support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zudtest {

pid_t forkChild(const std::function<int()>& body) {
  pid_t child = ::fork();
  // Only the child runs body. When fork fails, the parent gets -1 and nothing runs.
  if (child == 0) ::_exit(body());
  return child;
}

int awaitChild(pid_t child, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    // Polls without blocking every 5 ms until the child ends, waitpid fails or the deadline
    // passes. The last two give -1, and so does an end by signal.
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      killChild(child);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void killChild(pid_t child) {
  ::kill(child, SIGKILL);
  // Waiting after the kill reaps the child.
  int status = 0;
  ::waitpid(child, &status, 0);
}

ProgramOutcome runProgram(const std::string& path, const std::vector<std::string>& arguments,
                          const std::function<void()>& beforeExec, const std::string& input) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2], err[2], in[2];
  if (::pipe(out) != 0) return {};
  if (::pipe(err) != 0 || ::pipe(in) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    // The child closes every original pipe end once it has duplicated them, so the parent's reads
    // see end of file when the program exits.
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) ::close(fd);
    if (beforeExec) beforeExec();
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  // The parent closes the ends the child uses. If out[1] or err[1] stayed open here, the reads
  // below would never see end of file.
  for (int fd : {out[1], err[1], in[0]}) ::close(fd);
  // Small inputs fit the pipe's buffer whole; the child may leave them
  // unread, which must not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  // The input goes in a single write and is not retried if only part of it is written. The pipe is
  // closed right after, so the program sees end of input.
  const ssize_t written = input.empty() ? 0 : ::write(in[1], input.data(), input.size());
  (void)written;
  ::close(in[1]);
  ProgramOutcome outcome;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* targets[2] = {&outcome.output, &outcome.errors};
  int open = 2;
  // Both streams are read as data arrives, so a program filling one pipe is not left blocked while
  // the other is being read. A stream is dropped on end of file or a read error, and poll skips
  // its negative descriptor from then on.
  while (open > 0 && ::poll(streams, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[512];
      const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(streams[i].fd);
        streams[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An end by signal gives -1; a failed execv shows up as exit code 127.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// For example, "WexlSignSmime: bad option\n" passes. Text with no final newline or with a second
// newline fails, while the prefix followed only by a newline passes.
bool isOneLine(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0 && text.size() > start.size() && text.back() == '\n' &&
         text.find('\n') == text.size() - 1;
}

}  // namespace zudtest
