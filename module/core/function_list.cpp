/*
 * Hands out one static list, built once by ckOwnFunctionList.
 */
#include "module/core/function_list.h"

#include "common/own_function_list.h"

namespace zud {

CK_FUNCTION_LIST_PTR functionList() {
  static CK_FUNCTION_LIST list = ckOwnFunctionList();
  return &list;
}

}  // namespace zud
