// The module table of zudVP11: one record per configured Cryptoki module,
// with the module's slot ids and session handles mapped to virtual ones.
//
// The table is changed only under tableMutex(); calls into a module are made
// outside it, with what a resolver copied out of the record.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/shared_library.h"
#include "include/cryptoki.h"

namespace zud {

constexpr int maxModules = 32;
// Sessions mapped at a time per module.
constexpr std::size_t sessionPairs = 256;

// One mapped session: the module's handle, the one the application sees,
// and the module's slot it was opened on (C_CloseAllSessions unmaps the
// sessions of one slot). A pair whose virtual handle is 0 is free.
struct SessionPair {
  CK_SESSION_HANDLE real = 0;
  CK_SESSION_HANDLE virtualHandle = 0;
  CK_SLOT_ID realSlot = 0;
};

struct ModuleEntry {
  char moduleId[256] = "";
  char libraryPath[256] = "";
  SharedLibrary library;  // empty = not loaded or dropped
  CK_FUNCTION_LIST_PTR functionList = nullptr;
  // The table built from the library's exports when it offers no
  // C_GetFunctionList of its own; functionList then points here.
  CK_FUNCTION_LIST exportTable{};
  // 1 when the module accepted our locking arguments and reports Cryptoki
  // 2.1 or later; otherwise C_GetTokenInfo is serialised with tokenInfoLock.
  int selfLocking = 0;
  // Lives as long as the process: a call holds it by address, outside the
  // table lock, also while the record is dropped and loaded again.
  std::mutex tokenInfoLock;
  std::vector<CK_SLOT_ID> realSlots;     // the module's ids, latest listing
  CK_ULONG slotCount = 0;                // the count it last reported
  std::vector<CK_SLOT_ID> virtualSlots;  // parallel to realSlots
  SessionPair sessions[sessionPairs];
  // Set in a child process after fork() for a record whose library the
  // parent had loaded: the module's C_Initialize may answer
  // CKR_CRYPTOKI_ALREADY_INITIALIZED there, which then counts as success.
  bool inheritedAtFork = false;

  bool usable() const { return library && functionList; }
  // Unloads the library and forgets everything learnt from it.
  void drop();
};

struct ModuleTable {
  ModuleEntry records[maxModules];
  int moduleCount = 0;
  CK_ULONG nextVirtualId = 0;
};

ModuleTable& moduleTable();
std::mutex& tableMutex();

// The next virtual slot id or session handle; the caller holds tableMutex().
CK_ULONG takeVirtualId(ModuleTable& table);

}  // namespace zud
