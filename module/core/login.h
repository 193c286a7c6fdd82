// Login, logout and PIN change.
//
// The PIN is proven with the token's authentication object "tokauth" (an
// RSA private key encrypted under the PIN) and with every private key file
// of the token. The first login on a writable token with neither creates
// "tokauth" under the PIN given, which thereby becomes the token's PIN.
#pragma once

#include "include/cryptoki.h"
#include "module/core/sessions.h"
#include "module/core/slots.h"

namespace zud {

// Gives a session just opened the login state of the other sessions of its
// slot.
CK_RV sesInheritLogin(SessionEntry& session, SlotEntry& slot);

// Logs every session of the slot in, as `session` now is.
CK_RV sesPropagateLogin(SlotEntry& slot, SessionEntry& session);

// Logs every session of the slot out.
CK_RV sesLogout(SlotEntry& slot, SessionEntry& session);

// Frees the decrypted private keys that no logged-in session can reach any
// more (after a logout, or when a session closes).
void sesDropUnreachableKeys();

// Before a private key is written under the session's PIN (the caller holds
// the token's write lock): CKR_OK while that PIN is still the token's. When
// another process has changed it, every session of the slot is logged out
// and the result is CKR_USER_NOT_LOGGED_IN; CKR_DEVICE_ERROR when the
// token's files cannot be read.
CK_RV sesCheckPinCurrent(SlotEntry& slot, SessionEntry& session);

// CKR_PIN_INVALID when the PIN holds a zero byte, else CKR_OK.
CK_RV pinCheckBytes(const CK_UTF8CHAR* pin, CK_ULONG length);

// The work behind the entry points.
CK_RV loginUser(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
CK_RV logoutUser(CK_SESSION_HANDLE hSession);
CK_RV setUserPin(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
                 CK_ULONG ulNewLen);

}  // namespace zud
