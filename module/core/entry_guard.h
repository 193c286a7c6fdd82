// The frame around every exported entry point.
//
// Each C_ function writes its "Running" line, then holds the module-wide
// lock while it reads or changes the module's tables, and turns
// any C++ exception into a Cryptoki error: nothing but a CK_RV crosses the
// C ABI. The lock guards the tables only: the cryptography of an operation
// (RSA, digests) runs outside it, through ModuleUnlocked, on objects the
// operation took out of the tables under the lock.
#pragma once

#include <mutex>
#include <tuple>
#include <utility>

#include "common/exception_barrier.h"
#include "common/trace.h"
#include "common/trace_call.h"
#include "include/cryptoki.h"

namespace zud {

// Not recursive: entry points never call each other, and the functions
// that do their work say by their names whether they expect the lock
// (`...Inlock`).
std::mutex& moduleMutex();

// The frame of a call: the "Running" line (unless `running` is false: the
// call writes it itself), the work under the module lock, and the closing
// line with the call's arguments (a std::tie of them) and its answer by
// name, so that the trace tells what every call was asked and what the
// caller was told, refusals included.
template <class Arguments, class Work>
CK_RV guarded(const char* name, bool running, const Arguments& arguments, Work&& work) noexcept {
  return exceptionBarrier<CK_RV>(CKR_HOST_MEMORY, CKR_GENERAL_ERROR, [&]() -> CK_RV {
    // The log has a lock of its own; its line needs none of the module's.
    if (running) trace(1, "\nRunning %s ...\n\n", name);
    // What the call traces, its closing line included, is written with one
    // write when it has left the module lock (the batch ends last).
    TraceBatch batch;
    const CK_RV rv = exceptionBarrier<CK_RV>(CKR_HOST_MEMORY, CKR_GENERAL_ERROR, [&]() -> CK_RV {
      std::lock_guard<std::mutex> lock(moduleMutex());
      return work();
    });
    std::apply([&](const auto&... each) { traceCall(name, rv, each...); }, arguments);
    return rv;
  });
}

// guarded() with the "Running" line that opens the trace of each call.
template <class Arguments, class Work>
CK_RV entryPoint(const char* name, const Arguments& arguments, Work&& work) noexcept {
  return guarded(name, true, arguments, std::forward<Work>(work));
}

// An entry point whose arguments are not shown (they say nothing more than
// its answer).
template <class Work>
CK_RV entryPoint(const char* name, Work&& work) noexcept {
  return guarded(name, true, std::tuple<>(), std::forward<Work>(work));
}

// Work done, under the lock already held, on behalf of an entry point that
// is not called (C_Finalize closes sessions as C_CloseAllSessions would):
// the trace gets the "Running" and closing lines that the call would write.
template <class Work, class... Arguments>
CK_RV tracedAsCall(const char* name, Work&& work, const Arguments&... arguments) {
  trace(1, "\nRunning %s ...\n\n", name);
  const CK_RV rv = work();
  traceCall(name, rv, arguments...);
  return rv;
}

// An operation that does its work outside the module lock. Made while the
// caller holds the lock, it counts as in flight until it is destroyed (under
// the lock again); C_Finalize waits for every operation in flight before it
// empties the tables, so that no thread works in the module once it has
// returned (the application may unload the module next).
// run() releases the lock around the work, which must touch nothing but
// what the caller took out of the tables: another thread may close the
// session meanwhile, so the caller looks its session up again afterwards.
class ModuleUnlocked {
 public:
  ModuleUnlocked();
  ~ModuleUnlocked();
  ModuleUnlocked(const ModuleUnlocked&) = delete;
  ModuleUnlocked& operator=(const ModuleUnlocked&) = delete;

  template <class Work>
  auto run(Work&& work) {
    Released released;
    return work();
  }

 private:
  struct Released {
    Released() { moduleMutex().unlock(); }
    ~Released() { moduleMutex().lock(); }
  };
};

// Waits, with the module lock held once by the caller, until no operation
// is in flight; the lock is released while it waits.
void moduleAwaitOperations();

// In a child process after fork(): a new, free module lock and no operation
// in flight, whatever the parent's threads were doing at the fork.
void moduleLockAfterFork();

}  // namespace zud
