#include "module/store/pin.h"

#include <openssl/crypto.h>

#include <cstring>

namespace zud {
namespace {

// Plain bytes without a destructor: nothing is registered to run at the
// thread's exit, so the module may be unloaded while threads still live.
thread_local char currentPin[pinBufferSize];

}  // namespace

void pinSet(const char* pin) {
  std::size_t length = pin ? ::strnlen(pin, pinBufferSize - 1) : 0;
  OPENSSL_cleanse(currentPin, sizeof currentPin);
  if (length) std::memcpy(currentPin, pin, length);
}

void pinClear() { OPENSSL_cleanse(currentPin, sizeof currentPin); }

int pinPassphrase(char* buffer, int size, int /*rwflag*/, void* /*userdata*/) {
  if (!buffer || size <= 0) return 0;
  std::size_t length = std::strlen(currentPin);
  if (length > static_cast<std::size_t>(size)) length = static_cast<std::size_t>(size);
  std::memcpy(buffer, currentPin, length);
  return static_cast<int>(length);
}

const char* pinCurrent() { return currentPin; }

}  // namespace zud
