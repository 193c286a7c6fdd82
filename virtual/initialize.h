// The work behind zudVP11's general entry points.
#pragma once

#include "include/cryptoki.h"

namespace zud {

CK_RV virtualInitialize(CK_VOID_PTR pInitArgs);
CK_RV virtualFinalize(CK_VOID_PTR pReserved);
CK_RV virtualGetInfo(CK_INFO_PTR pInfo);

}  // namespace zud
