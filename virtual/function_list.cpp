/*
 * Fills one static function table on the first call and returns its address on every call.
 */
#include "virtual/function_list.h"

#include "common/own_function_list.h"

namespace zud {

CK_FUNCTION_LIST_PTR virtualFunctionList() {
  static CK_FUNCTION_LIST list = ckOwnFunctionList();
  return &list;
}

}  // namespace zud
