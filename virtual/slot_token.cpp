// Forwarded slot and token entry points.
#include <mutex>

#include "virtual/forward.h"
#include "virtual/module_table.h"

using namespace zud;

namespace {

// C_GetTokenInfo of a module that does not serialise itself runs under the
// module's own lock.
CK_RV getTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  trace(1, "\nC_GetTokenInfo: ....\n");
  ModuleCall call;
  if (!resolveSlot(slotID, call)) {
    trace(1, ".... returns CKR_SLOT_ID_INVALID\n");
    return CKR_SLOT_ID_INVALID;
  }
  // An empty lock owns nothing; when filled it is held across the module call and released on
  // return.
  std::unique_lock<std::mutex> serialised;
  // selfLocking comes from the record via resolveSlot; only 0 takes the per-record tokenInfoLock,
  // so other threads calling this for slots of the same module wait.
  if (call.selfLocking == 0) serialised = std::unique_lock<std::mutex>(*call.tokenInfoLock);
  CK_RV rv = callModule(call.functions->C_GetTokenInfo, call.id, pInfo);
  trace(1, "C_GetTokenInfo returns %ld\n", static_cast<long>(rv));
  return rv;
}

// There is no id to resolve: the wait goes to the first module that has a
// listed slot with an id other than 0, and only to it. The slot id it
// reports is the module's own.
CK_RV waitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
  // Picks the record while holding the table lock, checking library rather than usable(); any
  // nonzero entry of virtualSlots selects it.
  CK_FUNCTION_LIST_PTR functions = nullptr;
  const char* libraryPath = "";
  {
    std::lock_guard<std::mutex> lock(tableMutex());
    ModuleTable& table = moduleTable();
    // The !functions test ends the outer loop once a record is chosen.
    for (int i = 0; i < table.moduleCount && !functions; ++i) {
      const ModuleEntry& record = table.records[i];
      if (!record.library) continue;
      for (CK_SLOT_ID id : record.virtualSlots) {
        if (id == 0) continue;
        functions = record.functionList;
        libraryPath = record.libraryPath;
        break;
      }
    }
  }
  if (!functions) {
    trace(1, ".... returns CKR_SLOT_ID_INVALID\n");
    return CKR_SLOT_ID_INVALID;
  }
  // Called after the table lock is released, so a wait that blocks does not hold up other calls
  // that need the table.
  CK_RV rv = callModule(functions->C_WaitForSlotEvent, flags, pSlot, pReserved);
  trace(1, "\nC_WaitForSlotEvent: reading on %s module returns rc = %ld\n", libraryPath, static_cast<long>(rv));
  return rv;
}

}  // namespace

extern "C" {

// std::tie hands virtualGuarded references to the arguments; the lambda does the work.
CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  return virtualGuarded("C_GetSlotList", std::tie(tokenPresent, pSlotList, pulCount),
                        [&] { return virtualGetSlotList(tokenPresent, pSlotList, pulCount); });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  return virtualGuarded("C_GetTokenInfo", std::tie(slotID, pInfo), [&] { return getTokenInfo(slotID, pInfo); });
}

CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
  return virtualGuarded("C_WaitForSlotEvent", std::tie(flags, pSlot, pReserved),
                        [&] { return waitForSlotEvent(flags, pSlot, pReserved); });
}

// forwardSlot gets the member of the module's function list to call, the text to trace, how to
// report the result, and the slot id followed by the arguments.
CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  return forwardSlot(&CK_FUNCTION_LIST::C_GetSlotInfo, "\nC_GetSlotInfo: ....\n",
                     ZUD_RESULT_RV("C_GetSlotInfo returns %ld\n"), slotID, pInfo);
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
  // Passes ZUD_RESULT_NONE where its neighbours pass a return-value format.
  return forwardSlot(&CK_FUNCTION_LIST::C_GetMechanismList, "\nC_GetMechanismList: ....\n", ZUD_RESULT_NONE, slotID,
                     pMechanismList, pulCount);
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  return forwardSlot(&CK_FUNCTION_LIST::C_GetMechanismInfo, "\nC_GetMechanismInfo: ....\n",
                     ZUD_RESULT_RV("C_GetMechanismInfo returns %ld\n"), slotID, type, pInfo);
}

// Same forwarding as C_GetSlotInfo; pin and label pointers are passed on as given.
CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel) {
  return forwardSlot(&CK_FUNCTION_LIST::C_InitToken, "\nC_InitToken: ....\n",
                     ZUD_RESULT_RV("C_InitToken returns %ld\n"), slotID, pPin, ulPinLen, pLabel);
}

}  // extern "C"
