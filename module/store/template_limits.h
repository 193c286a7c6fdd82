// The longest attribute values the token can hold or match. A template value
// longer than its cap is refused (CKR_ATTRIBUTE_VALUE_INVALID) before a byte
// of it is read, so that a length near the top of CK_ULONG over a small
// buffer is never read, logged or compared.
//
//   CKA_LABEL, CKA_ID, CKA_APPLICATION   templateFieldMax (they live in the
//                                        object descriptor of an index line)
//   every other attribute                templateValueMax (the largest file
//                                        the token reads, storeFileMax)
#pragma once

#include <cstddef>

#include "include/cryptoki.h"
#include "module/store/store_file.h"

namespace zud {

// A descriptor travels base64-encoded in an index line of at most 2047
// characters: 1527 bytes at most, and each of its fields less.
constexpr std::size_t templateFieldMax = 1527;
constexpr std::size_t templateValueMax = storeFileMax;

// CKR_OK when every entry with a value has a length within its cap, else
// CKR_ATTRIBUTE_VALUE_INVALID. (Entries without a value are never read.)
CK_RV templateCheckLengths(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount);

}  // namespace zud
