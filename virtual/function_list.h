#pragma once

#include "include/cryptoki.h"

namespace zud {

// zudVP11's own function list: version 2.0 and its 68 entry points.
CK_FUNCTION_LIST_PTR virtualFunctionList();

}  // namespace zud
