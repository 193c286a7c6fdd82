/*
 * Loads the module once per process with dlopen. Each ModuleTest gets its own ZUDP11PATH directory
 * and a C_Finalize at its end.
 */
#include "tests/support/module_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace zudtest {

LoadedModule::LoadedModule(const std::string& path) {
  // RTLD_NOW makes an unresolved symbol fail here rather than at first use.
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library_, "C_GetFunctionList"));
  if (!getList || getList(&functions_) != CKR_OK) throw std::runtime_error("C_GetFunctionList failed");
}

LoadedModule::~LoadedModule() { ::dlclose(library_); }

void* LoadedModule::symbol(const char* name) const { return ::dlsym(library_, name); }

LoadedModule& moduleUnderTest() {
  const char* path = std::getenv("ZUD_MODULE");
  // The module is loaded on the first call, and ZUD_MODULE is read only then.
  static LoadedModule module(path ? path : ZUD_MODULE_PATH);
  return module;
}

void ModuleTest::SetUp() { ::setenv("ZUDP11PATH", home_.path().c_str(), 1); }

void ModuleTest::TearDown() {
  // The next test's C_Initialize then starts anew; the result is ignored.
  p11()->C_Finalize(nullptr);
  ::unsetenv("ZUDP11PATH");
}

}  // namespace zudtest
