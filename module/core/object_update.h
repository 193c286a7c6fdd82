// Changes of stored objects: C_SetAttributeValue of the label and identifier
// held in the descriptor.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// The work behind C_SetAttributeValue. The index entry is rewritten first;
// the records in memory change only once it is, so a failure leaves the
// object as it was.
CK_RV objSetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                           CK_ULONG ulCount);

}  // namespace zud
