// Slot and token entry points: the slot list, slot, token and mechanism
// information, and the PIN change.
#include "module/core/entry_guard.h"
#include "module/core/login.h"
#include "module/core/slots.h"

using namespace zud;

extern "C" {

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  // Each entry point here gives entryPoint its name, its arguments tied by reference and a lambda
  // that calls the slot or login function doing the work.
  return entryPoint("C_GetSlotList", std::tie(tokenPresent, pSlotList, pulCount),
                    [&] { return slotGetSlotList(tokenPresent, pSlotList, pulCount); });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  return entryPoint("C_GetSlotInfo", std::tie(slotID, pInfo), [&] { return slotGetSlotInfo(slotID, pInfo); });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  return entryPoint("C_GetTokenInfo", std::tie(slotID, pInfo), [&] { return slotGetTokenInfo(slotID, pInfo); });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
  // As with C_GetSlotList, a list pointer and a count pointer pass to the slot function unchanged.
  return entryPoint("C_GetMechanismList", std::tie(slotID, pMechanismList, pulCount),
                    [&] { return slotGetMechanismList(slotID, pMechanismList, pulCount); });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  return entryPoint("C_GetMechanismInfo", std::tie(slotID, type, pInfo),
                    [&] { return slotGetMechanismInfo(slotID, type, pInfo); });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
               CK_ULONG ulNewLen) {
  // C_SetPIN is the one entry point here keyed by a session rather than a slot; sesChangePinInlock
  // gets the old and new PIN with their lengths.
  return entryPoint("C_SetPIN", std::tie(hSession, pOldPin, ulOldLen, pNewPin, ulNewLen),
                    [&] { return sesChangePinInlock(hSession, pOldPin, ulOldLen, pNewPin, ulNewLen); });
}

}  // extern "C"
