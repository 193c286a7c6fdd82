// zudDemo MODULE: loads a Cryptoki module the way an application does and
// walks through what it offers, printing each step.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "common/ck_names.h"
#include "include/cryptoki.h"

namespace {

std::string text(const unsigned char* field, std::size_t size) {
  std::string s(reinterpret_cast<const char*>(field), size);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool check(const char* step, CK_RV rv) {
  std::printf("%-28s %s\n", step, zud::ckrName(rv));
  return rv == CKR_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
    return 1;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR p11 = nullptr;
  if (!getList || !check("C_GetFunctionList", getList(&p11))) return 1;
  if (!check("C_Initialize", p11->C_Initialize(nullptr))) return 1;

  CK_INFO info;
  if (!check("C_GetInfo", p11->C_GetInfo(&info))) return 1;
  std::printf("  Cryptoki version  %d.%d\n", info.cryptokiVersion.major, info.cryptokiVersion.minor);
  std::printf("  manufacturer      %s\n", text(info.manufacturerID, sizeof info.manufacturerID).c_str());
  std::printf("  library           %s\n", text(info.libraryDescription, sizeof info.libraryDescription).c_str());
  std::printf("  library version   %d.%d\n", info.libraryVersion.major, info.libraryVersion.minor);

  bool ok = check("C_Finalize", p11->C_Finalize(nullptr));
  ::dlclose(library);
  return ok ? 0 : 1;
}
