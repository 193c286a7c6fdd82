// Object descriptors as other writers of the store may leave them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/store/descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* key : {zud::descLabel, zud::descId, zud::descApplication}) {
    CK_ULONG length = 0;
    if (!zud::descGetField(data, size, key, nullptr, &length)) continue;
    if (length > size) __builtin_trap();
    std::vector<unsigned char> out(length);
    CK_ULONG room = length;
    if (!zud::descGetField(data, size, key, out.data(), &room) || room != length) __builtin_trap();
  }
  return 0;
}
