// The session table.
//
// 129 entries; the entry at index i has the handle i + 100, and the free
// entry with the lowest index is given out first. A session refers to the
// token of its slot, which holds the login, the PIN and the objects that all
// its sessions share (token.h); the session keeps what is its own: its
// flags, its search and its operation. Its state follows from the token's
// login and its read-write flag.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "include/cryptoki.h"
#include "module/core/operation_state.h"
#include "module/core/token.h"
#include "module/store/object_list.h"
#include "module/store/object_match.h"

namespace zud {

constexpr int sesTableSize = 129;
constexpr CK_SESSION_HANDLE sesHandleBase = 100;

struct SessionEntry {
  CK_SESSION_HANDLE hSession = 0;  // 0 while free
  // Tells this opening of the entry from earlier and later ones that had
  // the same handle: an operation that ran outside the module lock finds
  // its session again by handle and serial.
  std::uint64_t serial = 0;
  CK_SLOT_ID slotID = 0;
  Token* token = nullptr;  // the token of the slot, while open
  CK_FLAGS flags = static_cast<CK_FLAGS>(-1);  // as C_OpenSession got them
  // Read-write: asked for with CKF_RW_SESSION on a token that was not
  // write-protected at the opening.
  bool readWrite = false;

  // The search from C_FindObjectsInit to C_FindObjectsFinal: the stored
  // template, the next node of the token's `objects` to examine and the
  // number of nodes still to examine. All of it is cleared when the session
  // ends or the search finishes, so no later search walks a stale cursor.
  std::vector<FindAttribute> findTemplate;
  bool findActive = false;
  ObjectNode* findCursor = nullptr;
  CK_ULONG findRemaining = 0;

  Operation operation;  // the cryptographic operation in progress
};

// The entry with that handle, or null.
SessionEntry* sesFindEntryBySessionHandle(CK_SESSION_HANDLE hSession);
// The entry with that handle when it is still the opening `serial` names,
// or null.
SessionEntry* sesSameSession(CK_SESSION_HANDLE hSession, std::uint64_t serial);
// The slot id of that session, or 0.
CK_SLOT_ID sesFindSlotIDBySessionHandle(CK_SESSION_HANDLE hSession);
// The handles of the open sessions of a slot, in table order.
std::vector<CK_SESSION_HANDLE> sesListBySlot(CK_SLOT_ID slotID);

// The session's state: from its token's login and its read-write flag.
CK_STATE sesState(const SessionEntry& entry);
// The PIN of the session's token.
const char* sesPin(const SessionEntry& entry);

// Ends the session's search and forgets its template and cursor.
void sesClearFind(SessionEntry& entry);

// Makes every entry free.
void sesTableReset();

// In a child process after fork(): no session is open, and what the
// entries hold of the parent's OpenSSL objects is dropped without being
// freed, so that the child's C_Initialize empties the table without
// touching them.
void sesForgetAfterFork();

// The work behind the session entry points; the caller holds the module
// lock.
CK_RV sesOpenInlock(CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);
CK_RV sesCloseInlock(CK_SESSION_HANDLE hSession);
CK_RV sesCloseAllInlock(CK_SLOT_ID slotID);
CK_RV sesGetInfoInlock(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);

// Visits every open session.
template <class Visit>
void sesForEachOpen(Visit&& visit);

SessionEntry* sesTableBegin();

template <class Visit>
void sesForEachOpen(Visit&& visit) {
  SessionEntry* table = sesTableBegin();
  for (int i = 0; i < sesTableSize; ++i) {
    if (table[i].hSession != 0) visit(table[i]);
  }
}

}  // namespace zud
