// Login, logout and PIN change: the login state of a token (token.h).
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

// Logs the session's token out: its sessions no longer see its keys, and
// its decrypted private keys are freed.
void sesLogout(SessionEntry& session);

// Before a private key is written under the session's PIN (the caller holds
// the token's write lock): CKR_OK while that PIN is still the token's. When
// another process has changed it, the token is logged out and the result is
// CKR_USER_NOT_LOGGED_IN; CKR_DEVICE_ERROR when the token's files cannot be
// read.
CK_RV sesCheckPinCurrent(SlotEntry& slot, SessionEntry& session);

// CKR_PIN_INVALID when the PIN holds a zero byte, else CKR_OK.
CK_RV pinCheckBytes(const CK_UTF8CHAR* pin, CK_ULONG length);

// The work behind C_Login, C_Logout and C_SetPIN (pin_change.cpp); the
// caller holds the module lock, which login and PIN change release while
// they read and write the token's files.
CK_RV sesLoginInlock(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
CK_RV sesLogoutInlock(CK_SESSION_HANDLE hSession);
CK_RV sesChangePinInlock(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                         CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen);

}  // namespace zud
