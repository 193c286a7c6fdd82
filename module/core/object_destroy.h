// Removal of stored objects: C_DestroyObject.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// The work behind C_DestroyObject: the index entry, the file, the cached key
// and every in-memory copy go, or, on failure, nothing does.
CK_RV objDestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);

}  // namespace zud
