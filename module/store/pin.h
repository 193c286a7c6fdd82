// The passphrase of the key files while one is read or written.
//
// `currentPin` is the calling thread's buffer, empty except between a pinSet
// and the matching pinClear around a key-file operation or a cache lookup.
// The key-file reader takes the passphrase from it through pinPassphrase.
// One buffer per thread, so that threads may read key files at the same
// time, outside the module lock (login, a token read again), each with its
// own PIN.
#pragma once

#include <cstddef>

namespace zud {

constexpr std::size_t pinBufferSize = 128;

// Copies a zero-terminated PIN (cut to 127 bytes) into this thread's currentPin.
void pinSet(const char* pin);

// Wipes all of currentPin.
void pinClear();

// The pass-phrase callback: copies min(length of currentPin, size) bytes
// into `buffer`, without a terminator, and returns their number.
int pinPassphrase(char* buffer, int size, int rwflag, void* userdata);

// The current passphrase, zero-terminated.
const char* pinCurrent();

// Clears currentPin when it goes out of scope.
struct PinScope {
  explicit PinScope(const char* pin) { pinSet(pin); }
  ~PinScope() { pinClear(); }
  PinScope(const PinScope&) = delete;
  PinScope& operator=(const PinScope&) = delete;
};

}  // namespace zud
