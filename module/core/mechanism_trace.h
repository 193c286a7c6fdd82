// The trace lines that name the mechanism and key an operation is asked for.
#pragma once

#include "include/cryptoki.h"
#include "module/core/mechanism_table.h"

namespace zud {

// The mechanism's type and parameter (when a mechanism is given), then the
// key handle.
void traceMechanismAndKey(const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey);

// The mechanism by name with the parameters it was given: hashes, MGF1,
// salt and label lengths (never a label's bytes or other data).
void traceMechanismParameters(const MechanismRow& row, const MechParams& params);

}  // namespace zud
