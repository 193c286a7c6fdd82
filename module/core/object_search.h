// Object search: C_FindObjectsInit, C_FindObjects and C_FindObjectsFinal
// over the objects a session sees (its token's `objects`), and the care the
// search cursors need when nodes leave that list.
#pragma once

#include <functional>

#include "include/cryptoki.h"
#include "module/core/sessions.h"

namespace zud {

CK_RV objFindInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
CK_RV objFind(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
              CK_ULONG_PTR pulObjectCount);
CK_RV objFindFinal(CK_SESSION_HANDLE hSession);

// Moves the search cursor of every session of the token past every node
// for which `leaving` holds, as if they had been examined: call it before
// such nodes are taken out of the token's `objects`, so that no cursor
// rests on a freed node.
void findStepPastInToken(const Token& token, const std::function<bool(const ObjectRecord&)>& leaving);

}  // namespace zud
