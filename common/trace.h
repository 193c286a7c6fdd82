// Trace facility: a leveled text log, one per library.
//
// A message of level L is written only while the trace level is at least L;
// levels 2 to 5 are indented by one to four blanks. Messages carry their own
// line breaks. Each message is formatted by the calling thread into one
// buffer and written with a single write(2) on a file opened for appending
// (or kept in the thread's batch, below): there is no stdio buffer to
// flush, and threads that trace at once do not wait for each other. A child process
// after fork() traces nothing until it opens the log again.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace zud {

// While a batch is open in a thread, the thread's messages are kept and
// written together, with one write(2), when its outermost batch closes (or
// before the log is opened again, restarted or closed). zudP11 opens one
// around the part of each call that holds the module lock, so that no
// thread writes to the log while it holds that lock; the messages of a
// call then reach the file when the call leaves the module.
class TraceBatch {
 public:
  TraceBatch();
  ~TraceBatch();
  TraceBatch(const TraceBatch&) = delete;
  TraceBatch& operator=(const TraceBatch&) = delete;

  // The calling thread's outermost open batch, or null.
  static TraceBatch* current();
  // Keeps a message for the batch's write.
  void keep(const char* bytes, std::size_t length) { pending_.append(bytes, length); }
  // Writes what the batch kept so far, to the log that is open now.
  void writeKept();

 private:
  std::string pending_;
  bool outermost_;
};

// The log's size limit when ZUDP11LOGMAX does not set one (MiB).
constexpr unsigned traceDefaultLimitMiB = 64;

// Opens (truncating) the log at `path` with the given level. A log that
// cannot be opened leaves the trace silent. A log that would grow past its
// size limit (ZUDP11LOGMAX, in MiB, read here; unset: 64; 0: none) starts
// over empty before the write that would take it past, as an old log does
// at traceRotate.
void traceOpen(int level, const char* path);

void trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hex dump of `length` bytes at level L: per chunk of up to 80 bytes, a line
// of high digits, a line of low digits, a line of printable characters and
// an empty line. Returns 1 when the level suppresses it, else 0.
int traceDump(const void* bytes, long length, int level);

// Restarts the log when it was opened more than `ageSeconds` ago and has grown
// past `sizeKilobytes`. Returns 1 when it restarted the log, else 0.
int traceRotate(long ageSeconds, long sizeKilobytes);

void traceClose();

// The current level (0 when no trace is open).
int traceLevel();

// Moves the recorded opening time; lets tests age the log without waiting.
void traceSetOpenedAt(std::time_t when);

}  // namespace zud
