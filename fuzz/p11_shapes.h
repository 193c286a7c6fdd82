// Argument shapes for the C_ fuzzer, decoded from its input.
//
// Buffers are never shorter than the lengths they go with, except lengths
// above a cap the module documents (where `capped` is asked for), which the
// module must refuse without reading.
#pragma once

#include <vector>

#include "fuzz/fuzz_input.h"
#include "include/cryptoki.h"

namespace zudfuzz {

using Bytes = std::vector<unsigned char>;
constexpr CK_ULONG wild = ~CK_ULONG{0};

// A buffer with its length: null, or at least as long as the length, or
// (only where `capped`) a few bytes with a length above the cap.
struct Data {
  Bytes storage;
  CK_BYTE_PTR ptr = nullptr;
  CK_ULONG length = 0;
};

// Input data: NULL, NULL with a length (never read), a short or a long
// buffer, or (with `capped`) 8 bytes with a length above `cap`.
Data inputData(Input& in, bool capped, CK_ULONG cap = 0);

// An output buffer and its length, always truthful; the length pointer may
// be null.
struct Output {
  Bytes storage;
  CK_ULONG length = 0;
  bool nullLength = false;
  CK_BYTE_PTR ptr() { return storage.empty() ? nullptr : storage.data(); }
  CK_ULONG_PTR lengthPtr() { return nullLength ? nullptr : &length; }
};

// An output buffer and its length, always truthful.
Output output(Input& in);

// A template and the storage of its values.
struct Template {
  std::vector<CK_ATTRIBUTE> entries;
  std::vector<Bytes> values;
  bool nullPointer = false;
  CK_ULONG count() const { return static_cast<CK_ULONG>(entries.size()); }
  CK_ATTRIBUTE_PTR ptr() { return nullPointer || entries.empty() ? nullptr : entries.data(); }
};

// An input template (`capped`: its function checks the caps first) or an
// output template (values written by the module, always truthful).
Template attributeTemplate(Input& in, bool capped, bool outputs);

struct Mechanism {
  CK_MECHANISM mechanism{};
  Bytes parameter;
  bool null = false;
  CK_MECHANISM_PTR ptr() { return null ? nullptr : &mechanism; }
};

Mechanism mechanismOf(Input& in);

}  // namespace zudfuzz
