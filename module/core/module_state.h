// Module-wide state of zudP11 and the work behind its general entry points.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// Set by a successful C_Initialize, cleared by C_Finalize.
extern bool moduleInitialized;

CK_RV moduleInitialize(CK_VOID_PTR pInitArgs);
CK_RV moduleFinalize(CK_VOID_PTR pReserved);
CK_RV moduleGetInfo(CK_INFO_PTR pInfo);

}  // namespace zud
