// General-purpose entry points: initialisation, finalisation, module
// information and the function list.
#include "module/core/entry_guard.h"
#include "module/core/function_list.h"
#include "module/core/module_state.h"

using namespace zud;

extern "C" {

CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
  // Writes its own "Running" line: the log is opened by the call itself.
  return guarded("C_Initialize", false, std::tie(pInitArgs), [&] { return moduleInitialize(pInitArgs); });
}

CK_RV C_Finalize(CK_VOID_PTR pReserved) {
  return entryPoint("C_Finalize", std::tie(pReserved), [&] { return moduleFinalize(pReserved); });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  return entryPoint("C_GetInfo", std::tie(pInfo), [&] { return moduleGetInfo(pInfo); });
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  return entryPoint("C_GetFunctionList", std::tie(ppFunctionList), [&]() -> CK_RV {
    if (!ppFunctionList) return CKR_ARGUMENTS_BAD;
    *ppFunctionList = functionList();
    return CKR_OK;
  });
}

}  // extern "C"
