// The session table and the login state it carries.
//
// 129 entries; the entry at index i has the handle i + 100, and the free
// entry with the lowest index is given out first. There is no token-wide
// login record: each session carries its user type, PIN copy and logged-in
// flag, and a login or logout on one session is copied to every session of
// the same slot.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "include/cryptoki.h"
#include "module/core/operation_state.h"
#include "module/store/index_file.h"
#include "module/store/object_list.h"
#include "module/store/object_match.h"

namespace zud {

constexpr int sesTableSize = 129;
constexpr CK_SESSION_HANDLE sesHandleBase = 100;
constexpr std::size_t sesPinSize = 64;  // 63 PIN bytes and a terminator

struct SessionEntry {
  CK_SESSION_HANDLE hSession = 0;  // 0 while free
  // Tells this opening of the entry from earlier and later ones that had
  // the same handle: an operation that ran outside the module lock finds
  // its session again by handle and serial.
  std::uint64_t serial = 0;
  CK_SLOT_ID slotID = 0;
  CK_SESSION_INFO sessionInfo{};
  CK_USER_TYPE userType = static_cast<CK_USER_TYPE>(-1);
  char pin[sesPinSize] = {};
  int loggedIn = 0;
  IndexFile sessionIndex;  // copy of the slot's tokenIndex
  ObjectList objects;      // the objects this session sees

  // The search from C_FindObjectsInit to C_FindObjectsFinal: the stored
  // template, the next node of `objects` to examine and the number of nodes
  // still to examine. All of it is cleared when the session ends or the
  // search finishes, so no later search walks a stale cursor.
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

// Copies `length` PIN bytes into the session and terminates them; false
// (nothing changed) when they do not fit.
bool sesSetPin(SessionEntry& entry, const CK_UTF8CHAR* pin, CK_ULONG length);
const char* sesPin(const SessionEntry& entry);
void sesClearPin(SessionEntry& entry);

// Ends the session's search and forgets its template and cursor.
void sesClearFind(SessionEntry& entry);

// Makes every entry free.
void sesTableReset();

// In a child process after fork(): no session is open, and what the
// entries hold of the parent's OpenSSL objects is dropped without being
// freed, so that the child's C_Initialize empties the table without
// touching them.
void sesForgetAfterFork();

// The work behind the session entry points.
CK_RV sessionOpen(CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);
CK_RV sessionClose(CK_SESSION_HANDLE hSession);
CK_RV sessionCloseAll(CK_SLOT_ID slotID);
CK_RV sessionGetInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);

// Visits every entry of the table.
template <class Visit>
void sesForEach(Visit&& visit);

SessionEntry* sesTableBegin();

template <class Visit>
void sesForEach(Visit&& visit) {
  SessionEntry* table = sesTableBegin();
  for (int i = 0; i < sesTableSize; ++i) visit(table[i]);
}

}  // namespace zud
