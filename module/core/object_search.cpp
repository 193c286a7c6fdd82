/*
 * Runs a session's three-step object search. objFindInit copies the caller's template into the
 * session and places a cursor and a countdown on the token's visible objects. objFind walks from
 * the cursor and tests each object against the template using the attribute sources the session
 * reaches. It leaves the cursor after the last object it looked at, so the next call continues
 * from there. objFindFinal clears that state, and findStepPastInToken moves cursors off objects
 * being withdrawn.
 */
#include "module/core/object_search.h"

#include "common/trace.h"
#include "module/core/module_state.h"
#include "module/core/object_attributes.h"
#include "module/core/session_slot.h"
#include "module/core/token_sync.h"
#include "module/core/template_dump.h"
#include "module/store/object_match.h"
#include "module/store/template_limits.h"

namespace zud {
namespace {

// The stored template as Cryptoki entries, for the log.
void dumpFindTemplate(const std::vector<FindAttribute>& search) {
  std::vector<CK_ATTRIBUTE> entries;
  for (const FindAttribute& a : search) {
    // The const_cast exists only because CK_ATTRIBUTE's pValue is not const; these entries are
    // only written to the log.
    entries.push_back(CK_ATTRIBUTE{a.type, const_cast<unsigned char*>(a.value.data()),
                                   static_cast<CK_ULONG>(a.value.size())});
  }
  dumpTemplate(entries.data(), static_cast<CK_ULONG>(entries.size()));
}

// sesResolve, and the line that names the session and slot of the call.
CK_RV resolveAndLog(const char* function, CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot) {
  // The line is logged only on success, since slot is set only then.
  CK_RV rv = sesResolve(hSession, session, slot);
  if (rv == CKR_OK) {
    trace(1, "\t%s for session %ld on slot %ld\n", function, static_cast<long>(hSession),
          static_cast<long>(slot->slotID));
  }
  return rv;
}

}  // namespace

CK_RV objFindInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (ulCount != 0 && !pTemplate) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  CK_RV rv = resolveAndLog("C_FindObjectsInit", hSession, session, slot);
  if (rv != CKR_OK) return rv;
  // slotSyncToken runs between the two lookups. The session pointer is fetched again afterwards
  // and must carry the same serial, so a session closed or replaced during the sync gives
  // CKR_SESSION_CLOSED.
  const std::uint64_t serial = session->serial;
  slotSyncToken(*slot);
  if (!(session = sesSameSession(hSession, serial))) return CKR_SESSION_CLOSED;
  if (session->findActive) return CKR_OPERATION_ACTIVE;
  if (CK_RV lengths = templateCheckLengths(pTemplate, ulCount)) return lengths;

  std::vector<FindAttribute> search;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    const CK_ATTRIBUTE& a = pTemplate[i];
    // Entries without a value are dropped and constrain nothing. A template of CKA_CLASS with null
    // pValue and CKA_LABEL "a" matches on the label alone.
    if (!a.pValue) continue;
    const unsigned char* bytes = static_cast<const unsigned char*>(a.pValue);
    search.push_back(FindAttribute{a.type, std::vector<unsigned char>(bytes, bytes + a.ulValueLen)});
  }
  session->findTemplate = std::move(search);
  session->findCursor = firstObject(session->token->objects);
  // The countdown caps the walk at the number of visible objects present at init, even if the list
  // grows later.
  session->findRemaining = session->token->objects.count;
  session->findActive = true;
  return CKR_OK;
}

CK_RV objFind(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
              CK_ULONG_PTR pulObjectCount) {
  if (!pulObjectCount || !phObject) return CKR_ARGUMENTS_BAD;
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  CK_RV rv = resolveAndLog("C_FindObjects", hSession, session, slot);
  if (rv != CKR_OK) return rv;
  *pulObjectCount = 0;
  // Without C_FindObjectsInit there is no template and no cursor to go on from.
  if (!session->findActive) return CKR_OPERATION_NOT_INITIALIZED;
  dumpFindTemplate(session->findTemplate);
  trace(1, "  max handles to get %ld\n", static_cast<long>(ulMaxObjectCount));

  // The walk stops at the list end, at a zero countdown or when phObject is full. With
  // ulMaxObjectCount 2 and three matches, two handles come back and the third is found on the next
  // call. With 0, nothing is returned and the cursor stays where it is.
  while (session->findCursor && session->findRemaining != 0 && *pulObjectCount < ulMaxObjectCount) {
    ObjectNode* node = session->findCursor;
    bool matched = false;
    rv = findEvaluate(node->object, session->findTemplate, attrSourcesFor(*session, node->object), matched);
    if (rv != CKR_OK) return rv;  // the cursor stays on the object that failed
    if (matched) {
      phObject[(*pulObjectCount)++] = node->object.handle;
      trace(1, "\tfound handle %ld\n", static_cast<long>(node->object.handle));
    }
    // The cursor advances only after a successful evaluation, so an error lets the same object be
    // tried again.
    --session->findRemaining;
    session->findCursor = node->next;
  }
  trace(1, "\n\ttotal number of objects is %ld\n\n", static_cast<long>(*pulObjectCount));
  return CKR_OK;
}

CK_RV objFindFinal(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  CK_SLOT_ID slotID = sesFindSlotIDBySessionHandle(hSession);
  // findActive is not checked here, so finishing a search that was never started still returns
  // CKR_OK.
  if (!session || slotID == 0) return CKR_SESSION_HANDLE_INVALID;
  trace(1, "\tC_FindObjectsFinal for session %ld on slot %ld\n", static_cast<long>(hSession),
        static_cast<long>(slotID));
  sesClearFind(*session);
  return CKR_OK;
}

void findStepPastInToken(const Token& token, const std::function<bool(const ObjectRecord&)>& leaving) {
  sesForEachOpen([&](SessionEntry& session) {
    if (session.token != &token) return;
    // The loop is needed because several consecutive objects may be leaving. Each one skipped is
    // taken off the countdown, which is kept from going below zero.
    while (session.findCursor && leaving(session.findCursor->object)) {
      session.findCursor = session.findCursor->next;
      if (session.findRemaining != 0) --session.findRemaining;
    }
  });
}

}  // namespace zud
