#include "common/trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/safe_file.h"

namespace zud {
namespace {

// The trace state of this library. Messages are formatted by the calling
// thread without any lock and written with one write(2) on a file opened
// with O_APPEND (a message, or the batch of a call), so the kernel keeps
// them whole and threads that trace at once never wait for one another. Writers hold `lock` shared
// only to keep the descriptor open under them; opening, closing and
// restarting the log hold it exclusively.
struct TraceState {
  std::shared_mutex lock;
  std::atomic<int> level{0};
  int fd = -1;
  std::string path;
  std::time_t openedAt = 0;
  // The size past which the log starts over (0: no limit), and what this
  // process wrote since the log was opened or last measured.
  std::atomic<std::uint64_t> limit{0};
  std::atomic<std::uint64_t> written{0};
};

TraceState& state() {
  static TraceState s;
  return s;
}

// Printable in the C locale, whatever locale the host application set.
bool isPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The log holds what other users should not read: it is created 0600 (an
// older log gets that mode too), and a symbolic link or anything but a
// regular file at its path is refused, which leaves the trace silent.
int openLog(const std::string& path) { return safeCreate(path, 0600).release(); }

void closeLocked(TraceState& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.level = 0;
}

// Writes the bytes whole (a signal may cut a write short).
void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Opens the log at the state's path afresh (truncated). Holds the lock
// exclusively.
void restartLocked(TraceState& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = openLog(s.path);
  s.openedAt = std::time(nullptr);
  s.written = 0;
}

// Starts the log over when `length` more bytes would take it past its
// limit. The file's own size counts, as other processes may write to it.
void restartWhenFull(TraceState& s, std::size_t length) {
  std::unique_lock<std::shared_mutex> lock(s.lock);
  if (s.fd < 0 || s.limit == 0) return;
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size + length <= s.limit) {
    s.written = size;
    return;
  }
  restartLocked(s);
}

void writeNow(const char* bytes, std::size_t length) {
  TraceState& s = state();
  if (s.limit != 0 && s.written.load(std::memory_order_relaxed) + length > s.limit) restartWhenFull(s, length);
  std::shared_lock<std::shared_mutex> lock(s.lock);
  if (s.fd < 0) return;
  writeAll(s.fd, bytes, length);
  s.written.fetch_add(length, std::memory_order_relaxed);
}

// The limit of the log's size: ZUDP11LOGMAX in MiB, 64 when it is unset or
// not a number, 0 for none.
std::uint64_t sizeLimit() {
  const char* text = std::getenv("ZUDP11LOGMAX");
  std::uint64_t mebibytes = traceDefaultLimitMiB;
  if (text && *text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno == 0 && *end == '\0' && text[0] != '-' && value <= (1ULL << 40)) mebibytes = value;
  }
  return mebibytes << 20;
}

// The calling thread's outermost batch, kept under a pthread key rather
// than in a thread_local: the trace lives in modules that hosts dlopen and
// dlclose, and dynamic TLS of an unloaded library leaves a dangling slot in
// every thread's TLS vector (LeakSanitizer, for one, crashes on it). The
// batch itself lives on the stack of the call that opened it.
struct BatchKey {
  pthread_key_t key{};
  bool made = ::pthread_key_create(&key, nullptr) == 0;
  ~BatchKey() {
    if (made) ::pthread_key_delete(key);
  }
};

BatchKey& batchKey() {
  static BatchKey k;
  return k;
}

void emit(const char* bytes, std::size_t length) {
  if (TraceBatch* batch = TraceBatch::current()) {
    batch->keep(bytes, length);
  } else {
    writeNow(bytes, length);
  }
}

// Writes the calling thread's kept messages now, to the log that is open now.
void writeBatch() {
  if (TraceBatch* batch = TraceBatch::current()) batch->writeKept();
}

// In a child process after fork() the trace is the parent's: a thread of the
// parent may have held its lock at the fork, and the file is the parent's
// log. The child starts silent, with a lock of its own, and leaves the
// parent's file alone until its own C_Initialize opens the log again.
void forgetAfterFork() {
  TraceState& s = state();
  new (&s.lock) std::shared_mutex;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.level = 0;
}

[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, forgetAfterFork);

}  // namespace

TraceBatch* TraceBatch::current() {
  BatchKey& k = batchKey();
  return k.made ? static_cast<TraceBatch*>(::pthread_getspecific(k.key)) : nullptr;
}

TraceBatch::TraceBatch() : outermost_(batchKey().made && current() == nullptr) {
  if (outermost_) ::pthread_setspecific(batchKey().key, this);
}

TraceBatch::~TraceBatch() {
  if (!outermost_) return;
  writeKept();
  ::pthread_setspecific(batchKey().key, nullptr);
}

void TraceBatch::writeKept() {
  if (pending_.empty()) return;
  writeNow(pending_.data(), pending_.size());
  pending_.clear();
}

void traceOpen(int level, const char* path) {
  writeBatch();  // what the caller traced so far belongs to the old log
  TraceState& s = state();
  std::unique_lock<std::shared_mutex> lock(s.lock);
  closeLocked(s);
  s.path = path ? path : "";
  s.limit = sizeLimit();
  restartLocked(s);
  s.level = level;
}

void trace(int level, const char* format, ...) {
  if (state().level.load(std::memory_order_relaxed) < level) return;

  static const char* const indents[] = {"", "", " ", "  ", "   ", "    "};
  const char* indent = (level >= 0 && level <= 5) ? indents[level] : "    ";
  const std::size_t indentLength = std::strlen(indent);

  char small[512];
  std::memcpy(small, indent, indentLength);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small + indentLength, sizeof small - indentLength, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small - indentLength) {
    emit(small, indentLength + static_cast<std::size_t>(n));
  } else if (n >= 0) {
    std::vector<char> large(indentLength + static_cast<std::size_t>(n) + 1);
    std::memcpy(large.data(), indent, indentLength);
    std::vsnprintf(large.data() + indentLength, static_cast<std::size_t>(n) + 1, format, again);
    emit(large.data(), indentLength + static_cast<std::size_t>(n));
  }
  va_end(again);
}

int traceDump(const void* bytes, long length, int level) {
  if (state().level.load(std::memory_order_relaxed) < level) return 1;
  if (length < 1 || !bytes) return 0;

  static const char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(bytes);
  // The whole dump is one message: chunks of other threads' dumps never
  // come between its chunks.
  std::vector<char> text;
  text.reserve(static_cast<std::size_t>(length) * 3 + static_cast<std::size_t>(length / 80 + 1) * 4);
  for (long offset = 0; offset < length; offset += 80) {
    long n = length - offset < 80 ? length - offset : 80;
    for (long i = 0; i < n; ++i) text.push_back(digits[p[offset + i] >> 4]);
    text.push_back('\n');
    for (long i = 0; i < n; ++i) text.push_back(digits[p[offset + i] & 0x0F]);
    text.push_back('\n');
    for (long i = 0; i < n; ++i) text.push_back(isPrintable(p[offset + i]) ? static_cast<char>(p[offset + i]) : '.');
    text.push_back('\n');
    text.push_back('\n');
  }
  emit(text.data(), text.size());
  return 0;
}

int traceRotate(long ageSeconds, long sizeKilobytes) {
  writeBatch();
  TraceState& s = state();
  std::unique_lock<std::shared_mutex> lock(s.lock);
  if (s.level == 0 || ageSeconds == 0 || s.fd < 0) return 0;
  if (std::time(nullptr) - s.openedAt <= ageSeconds) return 0;
  struct stat st {};
  if (::fstat(s.fd, &st) != 0 || st.st_size / 1024 <= sizeKilobytes) return 0;
  restartLocked(s);
  return 1;
}

void traceClose() {
  writeBatch();
  TraceState& s = state();
  std::unique_lock<std::shared_mutex> lock(s.lock);
  closeLocked(s);
}

int traceLevel() { return state().level.load(); }

void traceSetOpenedAt(std::time_t when) {
  TraceState& s = state();
  std::unique_lock<std::shared_mutex> lock(s.lock);
  s.openedAt = when;
}

}  // namespace zud
