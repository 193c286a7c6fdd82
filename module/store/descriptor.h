// The object descriptor: the small text kept as an object's index comment
// that carries its label, identifier or application.
//
// Certificates and keys:  "label=" <label> ";" "id=" <id> ";" NUL
// Data objects:           "label=" <label> ";" "application=" <app> ";" NUL
//
// A value stands as it is unless it holds a NUL, a ";", or a key text that
// the lookup would find inside it ("id=", "application="). Such a value is
// written twice: its plain field holds the value's bytes before the first
// of those (readers that know nothing else see what they always saw), and a
// field named after the key with "hex" appended ("labelhex=", "idhex=",
// "applicationhex=") follows the two plain fields with every byte of the
// value as lower-case hexadecimal:
//
//   "label=k;id=;labelhex=6b3b69643d30613062;idhex=3b02;" NUL
//
// A descriptor whose values hold none of those bytes is exactly the old
// layout. Comments written by other programs may be a bare label without
// any "label=".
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
// The descriptor is read as text up to its first NUL. A well-formed hex
// field of the key at the start of a field (the text's start or after a
// ";") gives the value. Otherwise the first occurrence of `key` anywhere
// counts, and its value runs to the next ";" (or to the end of the text
// when no ";" follows); without "label=" the whole descriptor, all its
// bytes, is the label. An empty value is not found.
//
// Returns true when found. `*length` receives the value's length; the bytes
// are copied to `buffer` only when it is given and the length passed in is
// at least the value's length.
bool descGetField(const unsigned char* descriptor, std::size_t descriptorLength, const char* key,
                  unsigned char* buffer, CK_ULONG* length);

// descGetField into `out`, sized to the value; false when not found.
bool descField(const std::vector<unsigned char>& descriptor, const char* key, std::vector<unsigned char>& out);

}  // namespace zud
