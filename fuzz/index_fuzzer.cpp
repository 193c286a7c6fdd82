// Index files as other writers of the store, or damage, may leave them: the
// header and the six-line entries, with their base64 comments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "module/store/index_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zud::IndexStream stream;
  stream.text.assign(reinterpret_cast<const char*>(data), size);
  int count = 0;
  if (zud::idxReadHeader(stream, count) != 0) return 0;
  for (int i = 0; i < count; ++i) {
    zud::IndexRecord record;
    if (zud::idxFSSReadObject(stream, record) != 0) break;
    if (record.mnemonic[zud::mnemonicSize - 1] != '\0') __builtin_trap();
    // What was read can be written again, or is refused as a whole.
    zud::idxFormatEntry(record);
  }
  return 0;
}
