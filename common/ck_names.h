// Names of Cryptoki values: "CKR_PIN_INCORRECT" for 0xA0 and so on. A value
// without a name is shown in hexadecimal.
#pragma once

#include <cstddef>

#include "include/cryptoki.h"

namespace zud {

const char* ckrName(CK_ULONG value);
const char* ckaName(CK_ULONG value);
const char* ckmName(CK_ULONG value);

}  // namespace zud
