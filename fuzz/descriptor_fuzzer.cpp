// Object descriptors as other writers of the store may leave them, and the
// descriptors the module writes for any label, id and application.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/store/descriptor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Any bytes as a descriptor: a field found is never longer than the input,
// and reads the same with and without a buffer.
void lookUp(const std::uint8_t* data, std::size_t size) {
  for (const char* key : {zud::descLabel, zud::descId, zud::descApplication}) {
    CK_ULONG length = 0;
    if (!zud::descGetField(data, size, key, nullptr, &length)) continue;
    if (length > size) __builtin_trap();
    Bytes out(length);
    CK_ULONG room = length;
    if (!zud::descGetField(data, size, key, out.data(), &room) || room != length) __builtin_trap();
  }
}

// The input split in two values: both come back byte for byte from the
// descriptor built of them (an empty value is not found).
void roundTrip(const std::uint8_t* data, std::size_t size) {
  const std::size_t split = size ? data[0] % size : 0;
  const Bytes first(data, data + split), second(data + split, data + size);
  for (const char* key : {zud::descId, zud::descApplication}) {
    const Bytes descriptor = zud::descBuild(first.data(), first.size(), key, second.data(), second.size());
    Bytes label, other;
    if (zud::descField(descriptor, zud::descLabel, label) != !first.empty() || label != first) __builtin_trap();
    if (zud::descField(descriptor, key, other) != !second.empty() || other != second) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lookUp(data, size);
  roundTrip(data, size);
  return 0;
}
