// The frame around zudVP11's entry points: nothing but a CK_RV crosses the
// C ABI. Unlike zudP11 there is no lock around the whole call: the table is
// locked only while it is read or changed, and calls into a module run
// outside that lock so that modules work in parallel as far as they allow.
#pragma once

#include <new>

#include "include/cryptoki.h"

namespace zud {

template <class Work>
CK_RV virtualGuarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

}  // namespace zud
