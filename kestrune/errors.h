// Result codes: the mapping of Cryptoki failures to the library's codes,
// and the guard that keeps exceptions inside the library.
#pragma once

#include <openssl/err.h>

#include <utility>

#include "common/exception_barrier.h"
#include "include/cryptoki.h"
#include "include/kestrune.h"

namespace kestrune {

// The library's code for a Cryptoki result: 0 for CKR_OK, never 0 otherwise.
int kesCode(CK_RV rv);

// Drops the OpenSSL errors queued during a call of the library: the
// application's error queue is left as the call found it.
class OsslErrorMark {
 public:
  OsslErrorMark() { ERR_set_mark(); }
  ~OsslErrorMark() { ERR_pop_to_mark(); }
  OsslErrorMark(const OsslErrorMark&) = delete;
  OsslErrorMark& operator=(const OsslErrorMark&) = delete;
};

// Runs `work` (which returns a result code); an exception becomes
// KESTRUNE_E_NO_MEMORY (std::bad_alloc) or KESTRUNE_E_MODULE_FAILURE.
template <class Work>
int kesGuard(Work&& work) noexcept {
  OsslErrorMark mark;
  return zud::exceptionBarrier<int>(KESTRUNE_E_NO_MEMORY, KESTRUNE_E_MODULE_FAILURE, std::forward<Work>(work));
}

// The same for functions that return nothing or a pointer: an exception
// gives `failed`.
template <class Result, class Work>
Result kesGuardValue(Result failed, Work&& work) noexcept {
  OsslErrorMark mark;
  return zud::exceptionBarrier<Result>(failed, failed, std::forward<Work>(work));
}

}  // namespace kestrune
