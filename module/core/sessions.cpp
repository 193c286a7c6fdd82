#include "module/core/sessions.h"

#include <openssl/crypto.h>

#include <cstring>

#include "common/trace.h"
#include "module/core/login.h"
#include "module/core/module_state.h"
#include "module/core/slots.h"
#include "module/core/token_sync.h"

namespace zud {
namespace {

SessionEntry sesTable[sesTableSize];
std::uint64_t lastSerial = 0;

void releaseEntry(SessionEntry& entry) {
  while (entry.objects.head) delObject(entry.objects, entry.objects.head);
  entry.hSession = 0;
  entry.serial = 0;
  entry.slotID = 0;
  entry.sessionInfo = CK_SESSION_INFO{};
  entry.sessionInfo.state = static_cast<CK_STATE>(-1);
  entry.sessionInfo.flags = static_cast<CK_FLAGS>(-1);
  entry.userType = static_cast<CK_USER_TYPE>(-1);
  sesClearPin(entry);
  entry.loggedIn = 0;
  entry.sessionIndex = IndexFile{};
  sesClearFind(entry);
  // Its fetched digests belong to the library context that C_Finalize frees.
  entry.operation = Operation{};
}

}  // namespace

SessionEntry* sesTableBegin() { return sesTable; }

SessionEntry* sesFindEntryBySessionHandle(CK_SESSION_HANDLE hSession) {
  if (hSession == 0) return nullptr;
  for (SessionEntry& entry : sesTable) {
    if (entry.hSession == hSession) return &entry;
  }
  trace(1, "\n\nsesFindEntryBySessionHandle entry not found %ld \n\n", static_cast<long>(hSession));
  return nullptr;
}

SessionEntry* sesSameSession(CK_SESSION_HANDLE hSession, std::uint64_t serial) {
  SessionEntry* entry = sesFindEntryBySessionHandle(hSession);
  return entry && entry->serial == serial ? entry : nullptr;
}

CK_SLOT_ID sesFindSlotIDBySessionHandle(CK_SESSION_HANDLE hSession) {
  if (hSession != 0) {
    for (const SessionEntry& entry : sesTable) {
      if (entry.hSession == hSession) return entry.slotID;
    }
  }
  trace(1, "\n\nsesFindSlotIDBySessionHandle slotId not found %ld \n\n", static_cast<long>(hSession));
  return 0;
}

std::vector<CK_SESSION_HANDLE> sesListBySlot(CK_SLOT_ID slotID) {
  std::vector<CK_SESSION_HANDLE> handles;
  for (const SessionEntry& entry : sesTable) {
    if (entry.hSession != 0 && entry.slotID == slotID) handles.push_back(entry.hSession);
  }
  return handles;
}

bool sesSetPin(SessionEntry& entry, const CK_UTF8CHAR* pin, CK_ULONG length) {
  if (length >= sesPinSize || (!pin && length)) return false;
  sesClearPin(entry);
  if (length) std::memcpy(entry.pin, pin, length);
  return true;
}

const char* sesPin(const SessionEntry& entry) { return entry.pin; }

void sesClearPin(SessionEntry& entry) { OPENSSL_cleanse(entry.pin, sizeof entry.pin); }

void sesClearFind(SessionEntry& entry) {
  entry.findTemplate.clear();
  entry.findActive = false;
  entry.findCursor = nullptr;
  entry.findRemaining = 0;
}

void sesTableReset() {
  for (SessionEntry& entry : sesTable) releaseEntry(entry);
}

void sesForgetAfterFork() {
  for (SessionEntry& entry : sesTable) {
    Operation& operation = entry.operation;
    static_cast<void>(operation.md.release());
    static_cast<void>(operation.mgf.release());
    static_cast<void>(operation.running.release());
    operation = Operation{};
    entry.hSession = 0;  // the child has no sessions
  }
}

CK_RV sessionOpen(CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession) {
  trace(1, "\tC_OpenSession for slot %ld\n", static_cast<long>(slotID));
  if (!phSession) return CKR_ARGUMENTS_BAD;
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SlotEntry* slot = slotFindEntryBySlotId(slotID);
  if (!slot) return CKR_SLOT_ID_INVALID;
  if (!slotTokenPresent(*slot)) return CKR_TOKEN_NOT_PRESENT;
  slotSyncToken(*slot);
  slotCacheCertificates(*slot);

  SessionEntry* entry = nullptr;
  for (int i = 0; i < sesTableSize && !entry; ++i) {
    if (sesTable[i].hSession == 0) entry = &sesTable[i];
  }
  if (!entry) return CKR_SESSION_COUNT;
  releaseEntry(*entry);
  entry->hSession = sesHandleBase + static_cast<CK_SESSION_HANDLE>(entry - sesTable);
  entry->serial = ++lastSerial;
  entry->slotID = slotID;
  *phSession = entry->hSession;
  if (!(flags & CKF_SERIAL_SESSION)) {
    releaseEntry(*entry);
    return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  }
  entry->sessionIndex = slot->store.tokenIndex;
  loadCertificateObjects(moduleCache, slot->store, entry->objects);
  loadDataObjects(slot->store, entry->objects);
  entry->sessionInfo.slotID = slotID;
  entry->sessionInfo.flags = flags;
  entry->sessionInfo.ulDeviceError = 0;
  CK_RV rv = sesInheritLogin(*entry, *slot);
  if (rv != CKR_OK) releaseEntry(*entry);
  return rv;
}

CK_RV sessionClose(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* entry = sesFindEntryBySessionHandle(hSession);
  if (!entry) return CKR_SESSION_HANDLE_INVALID;
  unloadCertificateObjects(entry->objects);
  unloadDataObjects(entry->objects);
  unloadPublicKeyObjects(entry->objects);
  unloadPrivateKeyObjects(entry->objects);
  releaseEntry(*entry);
  sesDropUnreachableKeys();
  return CKR_OK;
}

CK_RV sessionCloseAll(CK_SLOT_ID slotID) {
  for (CK_SESSION_HANDLE handle : sesListBySlot(slotID)) {
    CK_SLOT_ID owner = sesFindSlotIDBySessionHandle(handle);
    if (owner == 0) return CKR_SESSION_HANDLE_INVALID;
    if (!slotFindEntryBySlotId(owner)) return CKR_SLOT_ID_INVALID;
    C_Logout(handle);
    C_CloseSession(handle);
  }
  return CKR_OK;
}

CK_RV sessionGetInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  traceRotate(120, 1024);
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  SessionEntry* entry = sesFindEntryBySessionHandle(hSession);
  if (!entry) return CKR_SESSION_HANDLE_INVALID;
  trace(1, "\tC_GetSessionInfo for session %ld on slot %ld\n", static_cast<long>(hSession),
        static_cast<long>(entry->slotID));
  *pInfo = entry->sessionInfo;
  trace(1, "\tC_GetSessionInfo slotID is %ld\n", static_cast<long>(pInfo->slotID));
  trace(1, "\tC_GetSessionInfo state is %ld\n", static_cast<long>(pInfo->state));
  trace(1, "\tC_GetSessionInfo flags is %ld\n", static_cast<long>(pInfo->flags));
  trace(1, "\tC_GetSessionInfo ulDeviceError is %ld\n", static_cast<long>(pInfo->ulDeviceError));
  return CKR_OK;
}

}  // namespace zud
