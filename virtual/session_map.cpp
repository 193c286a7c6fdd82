// Virtual session handles: opening, closing and resolving sessions.
#include "common/trace.h"
#include "virtual/mapping.h"
#include "virtual/module_table.h"

namespace zud {
namespace {

// Puts a session the module just opened into the first free pair of its
// record and returns the virtual handle, or 0 when every pair is taken.
CK_SESSION_HANDLE mapSession(const ModuleCall& slot, CK_SESSION_HANDLE real) {
  std::lock_guard<std::mutex> lock(tableMutex());
  ModuleTable& table = moduleTable();
  for (SessionPair& pair : table.records[slot.record].sessions) {
    if (pair.virtualHandle != 0) continue;
    // Session handles share the sequence of slot ids; 0 stays the mark of
    // a free pair, also when the sequence wraps.
    CK_SESSION_HANDLE handle = takeVirtualId(table);
    if (handle == 0) handle = takeVirtualId(table);
    pair.real = real;
    pair.virtualHandle = handle;
    pair.realSlot = slot.id;
    return handle;
  }
  return 0;
}

void unmapSession(const ModuleCall& call, CK_SESSION_HANDLE hSession) {
  std::lock_guard<std::mutex> lock(tableMutex());
  SessionPair& pair = moduleTable().records[call.record].sessions[call.pair];
  if (pair.virtualHandle == hSession) pair = SessionPair{};
}

// After the module closed every session of one of its slots: no virtual
// handle of that slot may stay, or it would reach whatever session the
// module opens next under the same handle.
void unmapSlotSessions(const ModuleCall& slot) {
  std::lock_guard<std::mutex> lock(tableMutex());
  for (SessionPair& pair : moduleTable().records[slot.record].sessions) {
    if (pair.virtualHandle != 0 && pair.realSlot == slot.id) pair = SessionPair{};
  }
}

}  // namespace

bool resolveSession(CK_SESSION_HANDLE hSession, ModuleCall& call) {
  if (hSession == 0) return false;
  std::lock_guard<std::mutex> lock(tableMutex());
  ModuleTable& table = moduleTable();
  for (int i = 0; i < table.moduleCount; ++i) {
    const ModuleEntry& record = table.records[i];
    if (!record.usable() || record.slotCount == 0) continue;
    for (std::size_t k = 0; k < sessionPairs; ++k) {
      if (record.sessions[k].virtualHandle != hSession) continue;
      call.functions = record.functionList;
      call.id = record.sessions[k].real;
      call.libraryPath = record.libraryPath;
      call.selfLocking = record.selfLocking;
      call.tokenInfoLock = const_cast<std::mutex*>(&record.tokenInfoLock);
      call.record = i;
      call.pair = k;
      return true;
    }
  }
  return false;
}

void virtualSlotOfSession(CK_SESSION_HANDLE hSession, CK_SLOT_ID& slotID) {
  ModuleCall call;
  if (!resolveSession(hSession, call)) return;
  std::lock_guard<std::mutex> lock(tableMutex());
  const ModuleEntry& record = moduleTable().records[call.record];
  for (std::size_t i = 0; i < record.realSlots.size() && i < record.virtualSlots.size(); ++i) {
    if (record.realSlots[i] == slotID) {
      slotID = record.virtualSlots[i];
      return;
    }
  }
}

CK_RV virtualOpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                         CK_SESSION_HANDLE_PTR phSession) {
  trace(1, "\nC_OpenSession: ....\n");
  ModuleCall call;
  if (!resolveSlot(slotID, call)) {
    trace(1, ".... returns CKR_SLOT_ID_INVALID\n");
    return CKR_SLOT_ID_INVALID;
  }
  // The module's notification callback receives the module's own handle.
  CK_RV rv = callModule(call.functions->C_OpenSession, call.id, flags, pApplication, Notify, phSession);
  if (rv == CKR_OK && phSession) {
    CK_SESSION_HANDLE handle = mapSession(call, *phSession);
    if (handle == 0) {
      // No pair left: the module must not keep a session nobody can reach.
      callModule(call.functions->C_CloseSession, *phSession);
      rv = CKR_SESSION_COUNT;
    } else {
      *phSession = handle;
    }
  }
  trace(1, "\nC_OpenSession: it returns rc = %ld\n", static_cast<long>(rv));
  return rv;
}

CK_RV virtualCloseSession(CK_SESSION_HANDLE hSession) {
  trace(1, "\nC_CloseSession: ....\n");
  ModuleCall call;
  if (!resolveSession(hSession, call)) {
    trace(1, ".... returns CKR_SESSION_HANDLE_INVALID\n");
    return CKR_SESSION_HANDLE_INVALID;
  }
  CK_RV rv = callModule(call.functions->C_CloseSession, call.id);
  if (rv == CKR_OK) unmapSession(call, hSession);
  return rv;
}

CK_RV virtualCloseAllSessions(CK_SLOT_ID slotID) {
  trace(1, "\nC_CloseAllSessions: ....\n");
  ModuleCall call;
  if (!resolveSlot(slotID, call)) {
    trace(1, ".... returns CKR_SLOT_ID_INVALID\n");
    return CKR_SLOT_ID_INVALID;
  }
  CK_RV rv = callModule(call.functions->C_CloseAllSessions, call.id);
  if (rv == CKR_OK) unmapSlotSessions(call);
  trace(1, "C_CloseAllSessions returns %ld\n", static_cast<long>(rv));
  return rv;
}

}  // namespace zud
