// C_Initialize loads and initialises every configured module; C_Finalize
// finalises and unloads them.
#include "virtual/initialize.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "common/ck_function_names.h"
#include "common/config_file.h"
#include "common/module_info.h"
#include "common/trace.h"
#include "virtual/config.h"
#include "virtual/init_args.h"
#include "virtual/module_table.h"

namespace zud {
namespace {

// Takes the record's table from the module's own C_GetFunctionList when the
// library exports one and the table it gives names that same function.
bool bindFunctionList(ModuleEntry& record) {
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(record.library.symbol("C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (!getList || getList(&list) != CKR_OK || !list || list->C_GetFunctionList != getList) return false;
  record.functionList = list;
  return true;
}

// Builds the record's table from the library's exports, one name at a time;
// a name the library does not export leaves its entry empty.
void bindExports(ModuleEntry& record) {
  record.exportTable = CK_FUNCTION_LIST{};
  record.exportTable.version = {2, 0};
  ckBindByName(record.exportTable, [&](const char* name) { return record.library.symbol(name); });
  record.functionList = &record.exportTable;
}

enum class Outcome { ready, skip, abort };

// Set while this thread runs virtualInitialize: a module that calls back into
// zudVP11 from its own C_Initialize (another copy of it, loaded from another
// path, configured with this one) is refused instead of waiting forever for
// the table mutex this thread holds.
thread_local bool initializing = false;

struct InitializingScope {
  InitializingScope() { initializing = true; }
  ~InitializingScope() { initializing = false; }
  InitializingScope(const InitializingScope&) = delete;
  InitializingScope& operator=(const InitializingScope&) = delete;
};

// True when `library` is this library itself: dlopen of our own path hands
// back our own handle, and calling into it would re-enter this
// initialisation under the table mutex. Compared by load address, which
// neither symbol interposition nor a second path name can hide.
bool isThisLibrary(const SharedLibrary& library) {
  void* theirs = library.symbol("C_Initialize");
  Dl_info mine{}, other{};
  return theirs && ::dladdr(reinterpret_cast<void*>(&isThisLibrary), &mine) != 0 &&
         ::dladdr(theirs, &other) != 0 && mine.dli_fbase == other.dli_fbase;
}

// Whether a module's answer to C_Initialize with our locking arguments
// means it is ready. In a child process after fork(), a module that the
// parent had initialised may keep its state and answer
// CKR_CRYPTOKI_ALREADY_INITIALIZED: it is ready then too, and cannot be
// loaded afresh anyway.
bool initializedNow(const ModuleEntry& record, CK_RV rv) {
  return rv == CKR_OK || (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED && record.inheritedAtFork);
}

// Initialises a module bound through its own list: with our locking
// arguments, else without arguments (then we serialise it ourselves).
Outcome initializeListed(ModuleEntry& record) {
  record.selfLocking = 1;
  trace(1, "C_Initialize: Now we initialize the module\n");
  CK_RV rv = record.functionList->C_Initialize(virtualInitArgs());
  if (initializedNow(record, rv)) return Outcome::ready;
  trace(1, "C_Initialize: initializing fails with rc = %ld\n", static_cast<long>(rv));
  record.selfLocking = 0;
  rv = record.functionList->C_Initialize(nullptr);
  if (rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) return Outcome::ready;
  trace(1, "C_Initialize: initializing fails with rc = %ld, skip it\n", static_cast<long>(rv));
  record.functionList->C_Finalize(nullptr);
  record.drop();
  return Outcome::skip;
}

// The same for a module bound through its exports; here a failure ends the
// whole initialisation with the module's code.
Outcome initializeExported(ModuleEntry& record, CK_RV& result) {
  record.selfLocking = 1;
  trace(1, "C_Initialize: Now we initialize the module\n");
  CK_RV rv = record.functionList->C_Initialize(virtualInitArgs());
  if (initializedNow(record, rv)) return Outcome::ready;
  trace(1, "C_Initialize: initializing fails with rc = %ld\n", static_cast<long>(rv));
  record.selfLocking = 0;
  rv = record.functionList->C_Initialize(nullptr);
  if (rv == CKR_OK) return Outcome::ready;
  trace(1, "C_Initialize: initializing fails with rc = %ld\n", static_cast<long>(rv));
  result = rv;
  record.drop();
  return Outcome::abort;
}

// Gives an initialised module its session table and checks that it speaks
// Cryptoki 2.x.
Outcome finishModule(ModuleEntry& record) {
  trace(1, "C_Initialize: initializing completed with success\n");
  CK_INFO info{};
  if (record.functionList->C_GetInfo(&info) != CKR_OK) {
    record.drop();
    trace(1, "C_Initialize: check version fails\n");
    return Outcome::skip;
  }
  if (info.cryptokiVersion.major != 2) {
    record.drop();
    return Outcome::skip;
  }
  if (info.cryptokiVersion.minor == 0) record.selfLocking = 0;
  // A fresh session table: handles of an earlier C_Initialize stop resolving.
  for (SessionPair& pair : record.sessions) pair = SessionPair{};
  return Outcome::ready;
}

// The entries zudVP11 calls itself, outside the forwarding of an
// application's call: a module without one of them cannot be used and is
// skipped like one that cannot be loaded. (A forwarded call to a missing
// entry answers CKR_FUNCTION_NOT_SUPPORTED.)
bool hasRequiredFunctions(ModuleEntry& record) {
  const char* missing = ckMissingFunction(*record.functionList, {"C_Initialize", "C_Finalize", "C_GetInfo"});
  if (!missing) return true;
  trace(1, "C_Initialize: %s has no %s, skip it\n", record.libraryPath, missing);
  record.drop();
  return false;
}

// Loads, binds and initialises one record.
Outcome loadModule(ModuleEntry& record, CK_RV& result) {
  trace(1, "\nC_Initialize: trying to load %s module\n", record.libraryPath);
  if (!record.library) {
    // An empty path (a blank or comment line) names no module; dlopen
    // would hand back the application itself.
    if (record.libraryPath[0] != '\0') record.library = SharedLibrary(record.libraryPath);
    if (!record.library) {
      trace(1, "C_Initialize: loading %s fails, skip it\n", record.libraryPath);
      record.drop();
      return Outcome::skip;
    }
  }
  if (isThisLibrary(record.library)) {
    trace(1, "C_Initialize: %s is this module itself, skip it\n", record.libraryPath);
    record.drop();
    return Outcome::skip;
  }
  trace(1, "C_Initialize: loading %s completed with success\n", record.libraryPath);
  record.realSlots.clear();
  record.virtualSlots.clear();
  const bool listed = bindFunctionList(record);
  if (!listed) bindExports(record);
  if (!hasRequiredFunctions(record)) return Outcome::skip;
  Outcome outcome = listed ? initializeListed(record) : initializeExported(record, result);
  record.inheritedAtFork = false;
  if (outcome != Outcome::ready) return outcome;
  return finishModule(record);
}

void traceInitArgs(CK_VOID_PTR pInitArgs) {
  trace(1, "C_Initialize: pInitArgs is %p\n", pInitArgs);
  if (!pInitArgs) return;
  const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs);
  trace(1, "C_Initialize: pInitializeArgs->pReserved is %p\n", args->pReserved);
  trace(1, "C_Initialize: pInitializeArgs->flags is %ld\n", static_cast<long>(args->flags));
  trace(1, "C_Initialize: pInitializeArgs->DestroyMutex is %p\n", reinterpret_cast<void*>(args->DestroyMutex));
  trace(1, "C_Initialize: pInitializeArgs->CreateMutex is %p\n", reinterpret_cast<void*>(args->CreateMutex));
  trace(1, "C_Initialize: pInitializeArgs->LockMutex is %p\n", reinterpret_cast<void*>(args->LockMutex));
  trace(1, "C_Initialize: pInitializeArgs->UnlockMutex is %p\n", reinterpret_cast<void*>(args->UnlockMutex));
}

}  // namespace

CK_RV virtualInitialize(CK_VOID_PTR pInitArgs) {
  if (initializing) return CKR_FUNCTION_FAILED;
  InitializingScope scope;
  // Without a configuration directory there is no log either: a module
  // never prints into the program that loaded it.
  const std::optional<std::string> home = configDirectory();
  if (!home) return CKR_FUNCTION_FAILED;
  traceOpen(5, (*home + "/zudVirtualP11.log").c_str());
  trace(1, "\nC_Initialize: ....\n");

  std::unique_ptr<VirtualConfig> config;
  if (readVirtualConfig(config) != 0) return CKR_FUNCTION_FAILED;

  std::lock_guard<std::mutex> lock(tableMutex());
  ModuleTable& table = moduleTable();
  table.moduleCount = configEntryCount(*config);
  for (int i = 0; i < table.moduleCount; ++i) {
    ModuleEntry& record = table.records[i];
    configIdByIndex(*config, i, record.moduleId);
    configPathById(*config, record.moduleId, record.libraryPath);
  }
  config.reset();

  traceInitArgs(pInitArgs);
  for (int i = 0; i < table.moduleCount; ++i) {
    CK_RV result = CKR_OK;
    if (loadModule(table.records[i], result) == Outcome::abort) return result;
  }
  return CKR_OK;
}

CK_RV virtualFinalize(CK_VOID_PTR pReserved) {
  if (initializing) return CKR_FUNCTION_FAILED;
  trace(1, "\nC_Finalize: ....\n");
  std::lock_guard<std::mutex> lock(tableMutex());
  // Every loaded record, also one left over from a longer configuration.
  for (ModuleEntry& record : moduleTable().records) {
    if (!record.library) continue;
    if (record.functionList && record.functionList->C_Finalize) record.functionList->C_Finalize(pReserved);
    record.drop();
  }
  traceClose();
  return CKR_OK;
}

CK_RV virtualGetInfo(CK_INFO_PTR pInfo) {
  trace(1, "\nC_GetInfo: ....\n");
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  ckFillInfo(*pInfo, "Durozod Irudazur");
  return CKR_OK;
}

}  // namespace zud
