#include "module/core/module_state.h"

#include <pthread.h>

#include <optional>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/module_info.h"
#include "common/openssl_context.h"
#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/sessions.h"
#include "module/core/slots.h"

namespace zud {

bool moduleInitialized = false;

namespace {

// A child process after fork() starts as a process that has loaded the
// module but not initialised it: it answers CKR_CRYPTOKI_NOT_INITIALIZED
// until its own C_Initialize, and never waits for a lock that one of the
// parent's threads held at the fork. What the module holds of the parent
// (cache, library context, sessions, log) is forgotten, not freed: freeing
// it could wait on a lock that no thread of the child will release.
void moduleAfterFork() {
  moduleLockAfterFork();
  moduleInitialized = false;
  osslForgetAfterFork();
  sesForgetAfterFork();
  slotForgetAfterFork();
}

[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, moduleAfterFork);

// The lines that tell, for the log's reader, how the application means to
// call the module. Whatever they say, every entry point holds the module lock.
void traceInitArgs(const CK_C_INITIALIZE_ARGS& args) {
  if (args.flags & CKF_LIBRARY_CANT_CREATE_OS_THREADS) {
    trace(1, "\nC_Initialize: the application threads are not permitted \n\n");
    trace(1, "\nto use the native OS calls to spawn off new threads\n\n");
  }
  if (args.flags & CKF_OS_LOCKING_OK) {
    trace(1, "\nC_Initialize: the application won't access the library \n\n");
  } else if (args.DestroyMutex && args.LockMutex && args.UnlockMutex) {
    trace(1, "\nC_Initialize: the application will access the library \n\n");
  }
  trace(1, "\nfrom multiple threads simultaneously\n\n");
}

}  // namespace

CK_RV moduleInitialize(CK_VOID_PTR pInitArgs) {
  // Without a configuration directory there is no log either: a module
  // never prints into the program that loaded it.
  const std::optional<std::string> directory = configDirectory();
  if (!directory) return CKR_CANCEL;
  traceOpen(5, (*directory + "/zudP11.log").c_str());
  trace(1, "\nRunning C_Initialize ...\n\n");

  if (pInitArgs) {
    const auto& args = *static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs);
    if (args.pReserved) {
      trace(1, "\nC_Initialize: the flags pReserved is not egual NULL_PTRD\n\n");
      trace(1, "\nreturns CKR_ARGUMENTS_BAD\n\n");
      return CKR_ARGUMENTS_BAD;
    }
    traceInitArgs(args);
  }
  if (moduleInitialized) {
    trace(1, "\nC_Initialize returns CKR_CRYPTOKI_ALREADY_INITIALIZED\n\n");
    return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  }
  if (!osslOpen()) {
    trace(1, "\nC_Initialize: the OpenSSL providers \"default\" and \"legacy\" can't be loaded\n\n");
    return CKR_GENERAL_ERROR;
  }
  slotTableReset();
  sesTableReset();
  moduleInitialized = true;
  return CKR_OK;
}

CK_RV moduleFinalize(CK_VOID_PTR pReserved) {
  if (pReserved) return CKR_ARGUMENTS_BAD;
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  // Signatures and digests running outside the lock end first: after
  // C_Finalize no thread works in the module, which the application may
  // unload next.
  moduleAwaitOperations();
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;  // another C_Finalize ran meanwhile
  // Every session is closed as C_CloseAllSessions closes those of a slot,
  // with its line in the log.
  for (CK_SLOT_ID id : slotListIds()) {
    tracedAsCall("C_CloseAllSessions", [&] { return sesCloseAllInlock(id); }, id);
  }
  // Sessions of slots that were never listed cannot exist; any left over are
  // freed with the table.
  sesTableReset();
  slotTableClear();
  moduleInitialized = false;
  traceClose();
  return CKR_OK;
}

CK_RV moduleGetInfo(CK_INFO_PTR pInfo) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  ckFillInfo(*pInfo, "Cryptoki on Korvalithane Store");
  return CKR_OK;
}

}  // namespace zud
