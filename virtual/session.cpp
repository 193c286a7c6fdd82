// Forwarded session entry points: session state, PINs and login.
#include "virtual/forward.h"

using namespace zud;

extern "C" {

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                    CK_SESSION_HANDLE_PTR phSession) {
  // This call is not forwarded because slotID is a virtual slot id and the handle written to
  // phSession must be a virtual one; virtualOpenSession resolves and maps them. The trace line
  // lists all five arguments.
  return virtualGuarded("C_OpenSession", std::tie(slotID, flags, pApplication, Notify, phSession),
                        [&] { return virtualOpenSession(slotID, flags, pApplication, Notify, phSession); });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
  // Goes through virtualCloseSession, which must also free the session's pair so that its virtual
  // handle stops resolving.
  return virtualGuarded("C_CloseSession", std::tie(hSession), [&] { return virtualCloseSession(hSession); });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  // slotID is virtual; the sessions unmapped are those whose pair records the module's slot it
  // stands for.
  return virtualGuarded("C_CloseAllSessions", std::tie(slotID), [&] { return virtualCloseAllSessions(slotID); });
}

CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  // The RV form of the result line carries only the code, without the module path.
  return forwardSession(&CK_FUNCTION_LIST::C_InitPIN, "\nC_InitPIN: ....\n", ZUD_RESULT_RV("C_InitPIN returns %ld\n"),
                        hSession, pPin, ulPinLen);
}

CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
               CK_ULONG ulNewLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_SetPIN, "\nC_SetPIN: ....\n", ZUD_RESULT_RV("C_SetPIN returns %ld\n"),
                        hSession, pOldPin, ulOldLen, pNewPin, ulNewLen);
}

// The application knows the session's slot by its virtual id.
CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  // The module fills pInfo with its own view, including its own slot id.
  CK_RV result = forwardSession(&CK_FUNCTION_LIST::C_GetSessionInfo, "\nC_GetSessionInfo: ....\n",
                                ZUD_RESULT_RV("C_GetSessionInfo returns %ld\n"), hSession, pInfo);
  // The slot is mapped only on success and when there is a place to write; otherwise the module's
  // code is returned as it came.
  if (result != CKR_OK || !pInfo) return result;
  // The answer was traced by the forwarding; this part only maps the slot.
  return virtualGuarded(nullptr, std::tuple<>(), [&] {
    // Example: the module reports its slot 0, which the latest listing gave the virtual id 3, so
    // the application reads 3.
    virtualSlotOfSession(hSession, pInfo->slotID);
    return CKR_OK;
  });
}

CK_RV C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG_PTR pulOperationStateLen) {
  // ZUD_RESULT_NONE stands where the other entries pass a result format.
  return forwardSession(&CK_FUNCTION_LIST::C_GetOperationState, "\nC_GetOperationState: ....\n", ZUD_RESULT_NONE,
                        hSession, pOperationState, pulOperationStateLen);
}

CK_RV C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,
                          CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_SetOperationState, "\nC_SetOperationState: ....\n", ZUD_RESULT_NONE,
                        hSession, pOperationState, ulOperationStateLen, hEncryptionKey, hAuthenticationKey);
}

CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  // The login reaches only the module behind hSession. Tokens of other modules stay as they were.
  return forwardSession(&CK_FUNCTION_LIST::C_Login, "\nC_Login: ....\n",
                        ZUD_RESULT_PATH("\nC_Login: login %s module returns rc = %ld\n"), hSession, userType, pPin,
                        ulPinLen);
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
  return forwardSession(&CK_FUNCTION_LIST::C_Logout, "\nC_Logout: ....\n",
                        ZUD_RESULT_PATH("\nC_Logout: logout %s module returns rc = %ld\n"), hSession);
}

}  // extern "C"
