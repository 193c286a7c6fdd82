// The trace lines that name the mechanism and key an operation is asked for.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// The mechanism's type and parameter (when a mechanism is given), then the
// key handle.
void traceMechanismAndKey(const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey);

}  // namespace zud
