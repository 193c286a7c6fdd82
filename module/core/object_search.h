// Object search: C_FindObjectsInit, C_FindObjects and C_FindObjectsFinal
// over the objects a session sees, and the care the search cursor needs
// when nodes leave a session's list.
#pragma once

#include <functional>

#include "include/cryptoki.h"
#include "module/core/sessions.h"

namespace zud {

CK_RV objFindInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
CK_RV objFind(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
              CK_ULONG_PTR pulObjectCount);
CK_RV objFindFinal(CK_SESSION_HANDLE hSession);

// Moves the session's search cursor past every node for which `leaving`
// holds, as if they had been examined: call it before such nodes are taken
// out of the session's list, so the cursor never rests on a freed node.
void findStepPast(SessionEntry& session, const std::function<bool(const ObjectRecord&)>& leaving);

}  // namespace zud
