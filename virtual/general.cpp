// General-purpose entry points of zudVP11.
#include "virtual/function_list.h"
#include "virtual/guard.h"
#include "virtual/initialize.h"

using namespace zud;

extern "C" {

CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
  // pInitArgs is only traced; every module is handed zudVP11's own locking arguments from
  // virtualInitArgs instead.
  return virtualGuarded("C_Initialize", std::tie(pInitArgs), [&] { return virtualInitialize(pInitArgs); });
}

CK_RV C_Finalize(CK_VOID_PTR pReserved) {
  return virtualGuarded("C_Finalize", std::tie(pReserved), [&] { return virtualFinalize(pReserved); });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  return virtualGuarded("C_GetInfo", std::tie(pInfo), [&] { return virtualGetInfo(pInfo); });
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  // No virtualGuarded frame here: the call takes no table lock, writes no trace line and only
  // hands out the static table.
  if (!ppFunctionList) return CKR_ARGUMENTS_BAD;
  *ppFunctionList = virtualFunctionList();
  return CKR_OK;
}

}  // extern "C"
