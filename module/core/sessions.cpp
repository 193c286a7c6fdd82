/*
 * Keeps a fixed table of session entries and the functions that find, open, close and describe
 * them; the Inlock functions run under the module lock. Opening takes the lowest free entry, gives
 * it sesHandleBase plus its index as handle and a fresh serial, and ties it to its slot's token.
 * The token's sessionCount counts its open sessions. Closing resets the entry through releaseEntry
 * and releases the token once that count reaches zero.
 */
#include "module/core/sessions.h"

#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/login.h"
#include "module/core/module_state.h"
#include "module/core/slots.h"
#include "module/core/token_sync.h"

namespace zud {
namespace {

SessionEntry sesTable[sesTableSize];
// lastSerial only grows, so each opening gets a serial no earlier opening had, even when the
// handle repeats.
std::uint64_t lastSerial = 0;

void releaseEntry(SessionEntry& entry) {
  entry.hSession = 0;
  entry.serial = 0;
  entry.slotID = 0;
  entry.token = nullptr;
  // Flags of all ones match the field's default for an entry with no opening.
  entry.flags = static_cast<CK_FLAGS>(-1);
  entry.readWrite = false;
  sesClearFind(entry);
  // Its fetched digests belong to the library context that C_Finalize frees.
  entry.operation = Operation{};
}

}  // namespace

SessionEntry* sesTableBegin() { return sesTable; }

SessionEntry* sesFindEntryBySessionHandle(CK_SESSION_HANDLE hSession) {
  // Handle 0 marks a free entry and is never given out, so it is rejected without a search.
  if (hSession == 0) return nullptr;
  for (SessionEntry& entry : sesTable) {
    if (entry.hSession == hSession) return &entry;
  }
  trace(1, "\n\nsesFindEntryBySessionHandle entry not found %ld \n\n", static_cast<long>(hSession));
  return nullptr;
}

SessionEntry* sesSameSession(CK_SESSION_HANDLE hSession, std::uint64_t serial) {
  SessionEntry* entry = sesFindEntryBySessionHandle(hSession);
  // A handle reused by a later opening carries a larger serial and so does not match.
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

CK_STATE sesState(const SessionEntry& entry) {
  // Valid only for an open entry: a free entry's token pointer is null.
  const Token& token = *entry.token;
  // An SO login puts every session of the token in CKS_RW_SO_FUNCTIONS, whatever its own
  // read-write flag.
  if (token.loggedIn && token.userType == CKU_SO) return CKS_RW_SO_FUNCTIONS;
  if (token.loggedIn) return entry.readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
  return entry.readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

const char* sesPin(const SessionEntry& entry) { return tokPin(*entry.token); }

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
    // release() lets go of the parent's OpenSSL objects without freeing them, so the reset below
    // frees nothing.
    static_cast<void>(operation.md.release());
    static_cast<void>(operation.mgf.release());
    static_cast<void>(operation.running.release());
    operation = Operation{};
    entry.hSession = 0;  // the child has no sessions
  }
}

CK_RV sesOpenInlock(CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession) {
  trace(1, "\tC_OpenSession for slot %ld\n", static_cast<long>(slotID));
  if (!phSession) return CKR_ARGUMENTS_BAD;
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SlotEntry* slot = slotFindEntryBySlotId(slotID);
  if (!slot) return CKR_SLOT_ID_INVALID;
  if (!slotTokenPresent(*slot)) return CKR_TOKEN_NOT_PRESENT;
  slotSyncToken(*slot);

  SessionEntry* entry = nullptr;
  // Example: with entries 0 and 1 in use and entry 2 free, entry 2 is taken and gets handle 102.
  for (int i = 0; i < sesTableSize && !entry; ++i) {
    if (sesTable[i].hSession == 0) entry = &sesTable[i];
  }
  if (!entry) return CKR_SESSION_COUNT;
  releaseEntry(*entry);
  entry->hSession = sesHandleBase + static_cast<CK_SESSION_HANDLE>(entry - sesTable);
  entry->serial = ++lastSerial;
  entry->slotID = slotID;
  *phSession = entry->hSession;
  // Handle and serial are already set; this refusal and the SO one below free the entry again, and
  // the serial drawn stays unused.
  if (!(flags & CKF_SERIAL_SESSION)) {
    releaseEntry(*entry);
    return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  }
  Token& token = slot->token;
  tokShowObjects(token);
  // A session opened while the SO is logged in would share the SO's login.
  if (token.loggedIn && token.userType == CKU_SO) {
    releaseEntry(*entry);
    return CKR_SESSION_READ_WRITE_SO_EXISTS;
  }
  entry->token = &token;
  // The count tells sesCloseInlock when the last session of the token closes.
  ++token.sessionCount;
  entry->flags = flags;
  // A token that is write-protected at opening makes even a CKF_RW_SESSION request read-only.
  entry->readWrite = (flags & CKF_RW_SESSION) && !slotTokenWriteProtected(*slot);
  return CKR_OK;
}

CK_RV sesCloseInlock(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* entry = sesFindEntryBySessionHandle(hSession);
  if (!entry) return CKR_SESSION_HANDLE_INVALID;
  // The token reference is taken before releaseEntry nulls the entry's pointer.
  Token& token = *entry->token;
  releaseEntry(*entry);
  // The login of a token lives as long as its sessions.
  if (--token.sessionCount == 0) tokRelease(token);
  return CKR_OK;
}

CK_RV sesCloseAllInlock(CK_SLOT_ID slotID) {
  // The handles are listed first, so closing entries inside the loop does not disturb the walk.
  for (CK_SESSION_HANDLE handle : sesListBySlot(slotID)) {
    CK_SLOT_ID owner = sesFindSlotIDBySessionHandle(handle);
    // A session gone since the listing, or whose slot is gone, stops the loop with its error;
    // sessions already closed stay closed.
    if (owner == 0) return CKR_SESSION_HANDLE_INVALID;
    if (!slotFindEntryBySlotId(owner)) return CKR_SLOT_ID_INVALID;
    // Each session is logged out and closed as C_Logout and C_CloseSession
    // would do it, with their lines in the log.
    tracedAsCall("C_Logout", [&] { return sesLogoutInlock(handle); }, handle);
    tracedAsCall("C_CloseSession", [&] { return sesCloseInlock(handle); }, handle);
  }
  return CKR_OK;
}

CK_RV sesGetInfoInlock(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  traceRotate(120, 1024);
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  SessionEntry* entry = sesFindEntryBySessionHandle(hSession);
  if (!entry) return CKR_SESSION_HANDLE_INVALID;
  trace(1, "\tC_GetSessionInfo for session %ld on slot %ld\n", static_cast<long>(hSession),
        static_cast<long>(entry->slotID));
  *pInfo = CK_SESSION_INFO{entry->slotID, sesState(*entry), entry->flags, 0};
  trace(1, "\tC_GetSessionInfo slotID is %ld\n", static_cast<long>(pInfo->slotID));
  trace(1, "\tC_GetSessionInfo state is %ld\n", static_cast<long>(pInfo->state));
  trace(1, "\tC_GetSessionInfo flags is %ld\n", static_cast<long>(pInfo->flags));
  trace(1, "\tC_GetSessionInfo ulDeviceError is %ld\n", static_cast<long>(pInfo->ulDeviceError));
  return CKR_OK;
}

}  // namespace zud
