// The frame around zudVP11's entry points: nothing but a CK_RV crosses the
// C ABI, and the call's closing trace line tells what it was asked (a
// std::tie of its arguments) and what the caller was told, whether the
// answer came from a module behind or from zudVP11 itself. Unlike zudP11
// there is no lock around the whole call: the table is locked only while it
// is read or changed, and calls into a module run outside that lock so that
// modules work in parallel as far as they allow.
#pragma once

#include <new>
#include <tuple>

#include "common/trace_call.h"
#include "include/cryptoki.h"

namespace zud {

// `name` null: a part of a call whose line the call writes itself.
template <class Arguments, class Work>
CK_RV virtualGuarded(const char* name, const Arguments& arguments, Work&& work) noexcept {
  CK_RV rv = CKR_GENERAL_ERROR;
  try {
    rv = work();
  } catch (const std::bad_alloc&) {
    rv = CKR_HOST_MEMORY;
  } catch (...) {
    rv = CKR_GENERAL_ERROR;
  }
  if (name) std::apply([&](const auto&... each) { traceCall(name, rv, each...); }, arguments);
  return rv;
}

}  // namespace zud
