// Module-wide state of zudP11 and the work behind its general entry points.
#pragma once

#include "include/cryptoki.h"

namespace zud {

struct Cache;

// Set by a successful C_Initialize, cleared by C_Finalize.
extern bool moduleInitialized;

// The cache of parsed certificates and keys, from C_Initialize to C_Finalize.
extern Cache* moduleCache;

CK_RV moduleInitialize(CK_VOID_PTR pInitArgs);
CK_RV moduleFinalize(CK_VOID_PTR pReserved);
CK_RV moduleGetInfo(CK_INFO_PTR pInfo);

}  // namespace zud
