// Object creation: C_CreateObject of certificates, RSA public and private
// keys and data objects.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// The work behind C_CreateObject. The new object's handle is stored through
// phObject only when the object is durable: its file written and its index
// entry made. A failure leaves no new file behind.
CK_RV objCreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                      CK_OBJECT_HANDLE_PTR phObject);

}  // namespace zud
