// The object descriptor: the small text kept as an object's index comment
// that carries its label, identifier or application.
//
// Certificates and keys:  "label=" <label> ";" "id=" <id> ";" NUL
// Data objects:           "label=" <label> ";" "application=" <app> ";" NUL
//
// Values are stored unescaped. Comments written by other programs may be a
// bare label without any "label=".
#pragma once

#include <cstddef>
#include <vector>

#include "include/cryptoki.h"

namespace zud {

constexpr const char* descLabel = "label=";
constexpr const char* descId = "id=";
constexpr const char* descApplication = "application=";

// Builds a descriptor from the label and the second field (`descId` or
// `descApplication`). A null value with a non-zero length is taken as empty.
std::vector<unsigned char> descBuild(const void* label, std::size_t labelLength, const char* secondKey,
                                     const void* second, std::size_t secondLength);

// Looks up the field `key` in a descriptor of `descriptorLength` bytes.
// The descriptor is read as text up to its first NUL; the first occurrence
// of `key` anywhere counts, and its value runs to the next ";" (or to the
// end of the text when no ";" follows). Without "label=" the whole
// descriptor, all its bytes, is the label. An empty value is not found.
//
// Returns true when found. `*length` receives the value's length; the bytes
// are copied to `buffer` only when it is given and the length passed in is
// at least the value's length.
bool descGetField(const unsigned char* descriptor, std::size_t descriptorLength, const char* key,
                  unsigned char* buffer, CK_ULONG* length);

// descGetField into `out`, sized to the value; false when not found.
bool descField(const std::vector<unsigned char>& descriptor, const char* key, std::vector<unsigned char>& out);

}  // namespace zud
