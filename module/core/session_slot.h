// The session and slot that an object function works in.
#pragma once

#include "include/cryptoki.h"
#include "module/core/sessions.h"
#include "module/core/slots.h"

namespace zud {

// Resolves the session, its slot id and the slot entry, and checks that the
// token is present: CKR_SESSION_HANDLE_INVALID, CKR_SLOT_ID_INVALID or
// CKR_TOKEN_NOT_PRESENT, in that order.
CK_RV sesResolve(CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot);

// The checks of the functions that change a token: the module initialised
// (CKR_CRYPTOKI_NOT_INITIALIZED), sesResolve, and the token not
// write-protected (CKR_TOKEN_WRITE_PROTECTED).
CK_RV sesResolveWritable(CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot);

}  // namespace zud
