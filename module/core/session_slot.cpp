/*
 * Turns a session handle into its session and slot entries, checking the handle, then the slot,
 * then token presence. The writable variant adds the module-initialised check before these and the
 * write-protection check after them.
 */
#include "module/core/session_slot.h"

#include "module/core/module_state.h"

namespace zud {

CK_RV sesResolve(CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot) {
  session = sesFindEntryBySessionHandle(hSession);
  CK_SLOT_ID slotID = sesFindSlotIDBySessionHandle(hSession);
  // A slot id of 0 is the lookup's not-found answer.
  if (!session || slotID == 0) return CKR_SESSION_HANDLE_INVALID;
  slot = slotFindEntryBySlotId(slotID);
  if (!slot) return CKR_SLOT_ID_INVALID;
  if (!slotTokenPresent(*slot)) return CKR_TOKEN_NOT_PRESENT;
  return CKR_OK;
}

CK_RV sesResolveWritable(CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  CK_RV rv = sesResolve(hSession, session, slot);
  if (rv != CKR_OK) return rv;
  return slotTokenWriteProtected(*slot) ? CKR_TOKEN_WRITE_PROTECTED : CKR_OK;
}

}  // namespace zud
