// The barrier at a C boundary: no C++ exception leaves a library through its
// C functions. Each layer gives its own codes: the modules CKR_HOST_MEMORY
// and CKR_GENERAL_ERROR, Kestrune KESTRUNE_E_NO_MEMORY and
// KESTRUNE_E_MODULE_FAILURE.
#pragma once

#include <new>
#include <utility>

namespace zud {

// Runs `work` and returns its result; std::bad_alloc gives `noMemory`, any
// other exception `failure`.
template <class Result, class Work>
Result exceptionBarrier(Result noMemory, Result failure, Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return noMemory;
  } catch (...) {
    return failure;
  }
}

}  // namespace zud
