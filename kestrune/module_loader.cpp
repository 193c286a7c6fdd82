#include "kestrune/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "common/ck_function_names.h"
#include "include/kestrune.h"

namespace kestrune {
namespace {

const char moduleName[] = "libzudVP11.so";

// The directory libKestrune.so was loaded from, with its trailing "/".
std::string ownDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&storeOpen), &info) == 0 || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace

std::string moduleDefaultPath() {
  const char* named = std::getenv("KESTRUNE_MODULE");
  if (named && *named) return named;
  const std::string directory = ownDirectory();
  const std::string beside = directory + moduleName;
  const std::string below = directory + "pkcs11/" + moduleName;
  if (::access(beside.c_str(), F_OK) != 0 && ::access(below.c_str(), F_OK) == 0) return below;
  return beside;
}

int moduleLoad(const std::string& path, zud::SharedLibrary& library, CK_FUNCTION_LIST_PTR& functions) {
  functions = nullptr;
  // An empty path would make dlopen hand back the application itself.
  if (path.empty()) return KESTRUNE_E_MODULE_LOAD;
  zud::SharedLibrary loaded(path.c_str());
  if (!loaded) return KESTRUNE_E_MODULE_LOAD;
  auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(loaded.symbol("C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (!getFunctionList || getFunctionList(&list) != CKR_OK || !list) return KESTRUNE_E_MODULE_LOAD;
  // Every entry the library calls is checked once here, so that no call
  // meets a null entry: a module that lacks one cannot be used.
  if (zud::ckMissingFunction(*list, {"C_Initialize", "C_Finalize", "C_GetSlotList", "C_GetSlotInfo",
                                     "C_GetTokenInfo", "C_GetMechanismList", "C_GetMechanismInfo", "C_OpenSession",
                                     "C_CloseSession", "C_GetSessionInfo", "C_Login", "C_CreateObject",
                                     "C_DestroyObject", "C_GetAttributeValue", "C_SetAttributeValue",
                                     "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal", "C_EncryptInit",
                                     "C_Encrypt", "C_DecryptInit", "C_Decrypt", "C_SignInit", "C_Sign",
                                     "C_GenerateKeyPair"})) {
    return KESTRUNE_E_MODULE_LOAD;
  }
  library = std::move(loaded);
  functions = list;
  return KESTRUNE_OK;
}

}  // namespace kestrune
