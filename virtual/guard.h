// The frame around zudVP11's entry points: nothing but a CK_RV crosses the
// C ABI. Unlike zudP11 there is no lock around the whole call: the table is
// locked only while it is read or changed, and calls into a module run
// outside that lock so that modules work in parallel as far as they allow.
#pragma once

#include <utility>

#include "common/exception_barrier.h"
#include "include/cryptoki.h"

namespace zud {

template <class Work>
CK_RV virtualGuarded(Work&& work) noexcept {
  return exceptionBarrier<CK_RV>(CKR_HOST_MEMORY, CKR_GENERAL_ERROR, std::forward<Work>(work));
}

}  // namespace zud
