// Session entry points: opening and closing sessions, session information,
// login and logout.
#include "module/core/entry_guard.h"
#include "module/core/login.h"
#include "module/core/sessions.h"

using namespace zud;

extern "C" {

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                    CK_SESSION_HANDLE_PTR phSession) {
  // pApplication and Notify appear only in the tied argument list given to entryPoint;
  // sesOpenInlock never receives them.
  return entryPoint("C_OpenSession", std::tie(slotID, flags, pApplication, Notify, phSession),
                    [&] { return sesOpenInlock(slotID, flags, phSession); });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
  // Each entry point names itself, ties its arguments by reference and hands entryPoint a lambda
  // that calls the matching Inlock function, which expects the module lock to be held.
  return entryPoint("C_CloseSession", std::tie(hSession), [&] { return sesCloseInlock(hSession); });
}

// No check of the initialised state: before C_Initialize there are no
// sessions to close.
CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  // sesCloseAllInlock logs out and closes each of the slot's sessions in turn.
  return entryPoint("C_CloseAllSessions", std::tie(slotID), [&] { return sesCloseAllInlock(slotID); });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  return entryPoint("C_GetSessionInfo", std::tie(hSession, pInfo), [&] { return sesGetInfoInlock(hSession, pInfo); });
}

CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  // The PIN pointer and its length go to sesLoginInlock unchanged.
  return entryPoint("C_Login", std::tie(hSession, userType, pPin, ulPinLen),
                    [&] { return sesLoginInlock(hSession, userType, pPin, ulPinLen); });
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
  return entryPoint("C_Logout", std::tie(hSession), [&] { return sesLogoutInlock(hSession); });
}

}  // extern "C"
