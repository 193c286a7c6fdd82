// Virtual slot ids and session handles, resolved to the module that owns
// them and the module's own id.
#pragma once

#include <cstddef>

#include <mutex>
#include "include/cryptoki.h"

namespace zud {

// What a call into a module needs, copied out of its record under the table
// lock so that the call itself runs without it.
struct ModuleCall {
  CK_FUNCTION_LIST_PTR functions = nullptr;
  CK_ULONG id = 0;  // the module's own slot id or session handle
  const char* libraryPath = "";
  int selfLocking = 1;
  std::mutex* tokenInfoLock = nullptr;  // the record's, see ModuleEntry
  int record = -1;
  std::size_t pair = 0;  // session resolution: the index of the pair
};

// The first usable record whose latest listing gave `slotID`.
bool resolveSlot(CK_SLOT_ID slotID, ModuleCall& call);
// The first usable record with slots whose session table maps `hSession`.
// The handle 0 marks a free pair and never resolves.
bool resolveSession(CK_SESSION_HANDLE hSession, ModuleCall& call);

// Turns the module's own slot id that a module reported for one of its
// sessions back into the virtual id of that slot; an id the latest listing
// did not give stays as it is.
void virtualSlotOfSession(CK_SESSION_HANDLE hSession, CK_SLOT_ID& slotID);

// Calls a module's entry point; a table built from exports may lack it.
template <class Function, class... Arguments>
CK_RV callModule(Function function, Arguments... arguments) {
  return function ? function(arguments...) : CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV virtualGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
CK_RV virtualOpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                         CK_SESSION_HANDLE_PTR phSession);
CK_RV virtualCloseSession(CK_SESSION_HANDLE hSession);
CK_RV virtualCloseAllSessions(CK_SLOT_ID slotID);

}  // namespace zud
