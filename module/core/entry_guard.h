// The frame around every exported entry point.
//
// Each C_ function holds the module-wide recursive lock for its whole run, so
// an application may call from several threads at once, and turns any C++
// exception into a Cryptoki error: nothing but a CK_RV crosses the C ABI.
#pragma once

#include <mutex>
#include <new>

#include "common/trace.h"
#include "include/cryptoki.h"

namespace zud {

// Recursive: C_Finalize closes the sessions through C_CloseAllSessions.
std::recursive_mutex& moduleMutex();

template <class Work>
CK_RV guarded(Work&& work) noexcept {
  try {
    std::lock_guard<std::recursive_mutex> lock(moduleMutex());
    return work();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

// guarded() with the "Running" line that opens the trace of each call.
template <class Work>
CK_RV entryPoint(const char* name, Work&& work) noexcept {
  return guarded([&]() -> CK_RV {
    trace(1, "\nRunning %s ...\n\n", name);
    return work();
  });
}

}  // namespace zud
