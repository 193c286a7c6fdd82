#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/safe_file.h"

namespace zud {
namespace {

// The trace state of this library. The mutex keeps messages whole when
// several threads write at once.
struct TraceState {
  std::mutex mutex;
  int level = 0;
  std::FILE* stream = nullptr;
  bool flushEach = false;
  std::string path;
  std::time_t openedAt = 0;
};

TraceState& state() {
  static TraceState s;
  return s;
}

void flushLocked(TraceState& s) {
  if (s.stream && s.flushEach) std::fflush(s.stream);
}

// Printable in the C locale, whatever locale the host application set.
bool isPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The log holds what other users should not read: it is created 0600 (an
// older log gets that mode too), and a symbolic link or anything but a
// regular file at its path is refused, which leaves the trace silent.
std::FILE* openLog(const std::string& path) { return safeCreateStream(path, 0600).release(); }

void closeLocked(TraceState& s) {
  if (s.stream) std::fclose(s.stream);
  s.stream = nullptr;
  s.level = 0;
}

}  // namespace

void traceOpen(int level, bool flushEach, const char* path) {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  closeLocked(s);
  s.level = level;
  s.flushEach = flushEach;
  s.path = path ? path : "";
  s.stream = openLog(s.path);
  s.openedAt = std::time(nullptr);
}

void trace(int level, const char* format, ...) {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.level < level || !s.stream) return;

  static const char* const indents[] = {"", "", " ", "  ", "   ", "    "};
  const char* indent = (level >= 0 && level <= 5) ? indents[level] : "    ";

  char small[512];
  std::size_t indentLength = std::char_traits<char>::length(indent);
  std::memcpy(small, indent, indentLength);

  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small + indentLength, sizeof small - indentLength, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small - indentLength) {
    std::fwrite(small, 1, indentLength + n, s.stream);
  } else {
    std::vector<char> large(indentLength + n + 1);
    std::memcpy(large.data(), indent, indentLength);
    std::vsnprintf(large.data() + indentLength, n + 1, format, again);
    std::fwrite(large.data(), 1, indentLength + n, s.stream);
  }
  va_end(again);
  flushLocked(s);
}

void traceFlush() {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  flushLocked(s);
}

int traceDump(const void* bytes, long length, int level) {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.level < level) return 1;
  if (length < 1 || !s.stream || !bytes) return 0;

  static const char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(bytes);
  char block[3 * 80 + 4];
  for (long offset = 0; offset < length; offset += 80) {
    long n = length - offset < 80 ? length - offset : 80;
    char* out = block;
    for (long i = 0; i < n; ++i) *out++ = digits[p[offset + i] >> 4];
    *out++ = '\n';
    for (long i = 0; i < n; ++i) *out++ = digits[p[offset + i] & 0x0F];
    *out++ = '\n';
    for (long i = 0; i < n; ++i) *out++ = isPrintable(p[offset + i]) ? static_cast<char>(p[offset + i]) : '.';
    *out++ = '\n';
    *out++ = '\n';
    std::fwrite(block, 1, static_cast<std::size_t>(out - block), s.stream);
  }
  return 0;
}

int traceRotate(long ageSeconds, long sizeKilobytes) {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.level == 0 || ageSeconds == 0 || !s.stream) return 0;
  if (std::time(nullptr) - s.openedAt <= ageSeconds) return 0;
  long position = std::ftell(s.stream);
  if (position < 0 || position / 1024 <= sizeKilobytes) return 0;
  std::fclose(s.stream);
  s.stream = openLog(s.path);
  s.openedAt = std::time(nullptr);
  return 1;
}

void traceClose() {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  closeLocked(s);
}

int traceLevel() {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.level;
}

void traceSetOpenedAt(std::time_t when) {
  TraceState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.openedAt = when;
}

}  // namespace zud
