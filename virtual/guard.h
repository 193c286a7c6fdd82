// The frame around zudVP11's entry points: nothing but a CK_RV crosses the
// C ABI, and the call's closing trace line tells what it was asked (a
// std::tie of its arguments) and what the caller was told, whether the
// answer came from a module behind or from zudVP11 itself. Unlike zudP11
// there is no lock around the whole call: the table is locked only while it
// is read or changed, and calls into a module run outside that lock so that
// modules work in parallel as far as they allow.
#pragma once

#include <tuple>
#include <utility>

#include "common/exception_barrier.h"
#include "common/trace_call.h"
#include "include/cryptoki.h"

namespace zud {

// `name` null: a part of a call whose line the call writes itself.
template <class Arguments, class Work>
CK_RV virtualGuarded(const char* name, const Arguments& arguments, Work&& work) noexcept {
  const CK_RV rv = exceptionBarrier<CK_RV>(CKR_HOST_MEMORY, CKR_GENERAL_ERROR, std::forward<Work>(work));
  if (name) std::apply([&](const auto&... each) { traceCall(name, rv, each...); }, arguments);
  return rv;
}

}  // namespace zud
