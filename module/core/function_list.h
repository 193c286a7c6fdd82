// The module's static function list: version 2.0 and the 68 entry points in
// the standard order.
#pragma once

#include "include/cryptoki.h"

namespace zud {

CK_FUNCTION_LIST_PTR functionList();

}  // namespace zud
