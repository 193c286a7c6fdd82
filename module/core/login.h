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

constexpr const char* authenticationObjectName = "tokauth";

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

// Creates "tokauth" under the PIN: a new 1024-bit RSA key, encrypted.
CK_RV create_authentication_object(const char* path, const CK_UTF8CHAR* pin, CK_ULONG pinLength);

// The work behind the entry points.
CK_RV loginUser(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
CK_RV logoutUser(CK_SESSION_HANDLE hSession);
CK_RV setUserPin(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
                 CK_ULONG ulNewLen);

}  // namespace zud
