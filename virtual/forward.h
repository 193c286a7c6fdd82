// The shape shared by the forwarded entry points: write the entry line,
// resolve the first argument to the owning module and its own id, call the
// module's entry point of the same name with every other argument as it
// came, write the result line and return the module's result unchanged.
//
// A forwarder is one line per entry point, e.g.
//   CK_RV C_Sign(CK_SESSION_HANDLE h, ...) {
//     return forwardSession(&CK_FUNCTION_LIST::C_Sign, "\nC_Sign: ....\n", ZUD_RESULT_PATH("..."), h, ...);
//   }
#pragma once

#include "common/ck_function_names.h"
#include "common/trace.h"
#include "virtual/guard.h"
#include "virtual/mapping.h"

namespace zud {

// Result lines: with the module's library path and the result, with the
// result only, or none. The format stays a literal, checked by the compiler.
#define ZUD_RESULT_PATH(format) [](const char* path, CK_RV rv) { ::zud::trace(1, format, path, static_cast<long>(rv)); }
#define ZUD_RESULT_RV(format) [](const char*, CK_RV rv) { ::zud::trace(1, format, static_cast<long>(rv)); }
#define ZUD_RESULT_NONE [](const char*, CK_RV) {}

template <class Function, class Report, class... Arguments>
CK_RV forwardResolved(bool found, const ModuleCall& call, const char* notFound, CK_RV notFoundCode,
                      Function CK_FUNCTION_LIST::*entry, Report report, Arguments... arguments) {
  if (!found) {
    trace(1, "%s", notFound);
    return notFoundCode;
  }
  CK_RV rv = callModule(call.functions->*entry, call.id, arguments...);
  report(call.libraryPath, rv);
  return rv;
}

// Forwards a call whose first argument is a virtual slot id.
template <class Function, class Report, class... Arguments>
CK_RV forwardSlot(Function CK_FUNCTION_LIST::*entry, const char* entryLine, Report report, CK_SLOT_ID slotID,
                  Arguments... arguments) noexcept {
  return virtualGuarded(ckFunctionName(entry), std::tie(slotID, arguments...), [&] {
    if (entryLine) trace(1, "%s", entryLine);
    ModuleCall call;
    bool found = resolveSlot(slotID, call);
    return forwardResolved(found, call, ".... returns CKR_SLOT_ID_INVALID\n", CKR_SLOT_ID_INVALID, entry, report,
                           arguments...);
  });
}

// Forwards a call whose first argument is a virtual session handle.
template <class Function, class Report, class... Arguments>
CK_RV forwardSession(Function CK_FUNCTION_LIST::*entry, const char* entryLine, Report report,
                     CK_SESSION_HANDLE hSession, Arguments... arguments) noexcept {
  return virtualGuarded(ckFunctionName(entry), std::tie(hSession, arguments...), [&] {
    if (entryLine) trace(1, "%s", entryLine);
    ModuleCall call;
    bool found = resolveSession(hSession, call);
    return forwardResolved(found, call, ".... returns CKR_SESSION_HANDLE_INVALID\n", CKR_SESSION_HANDLE_INVALID, entry,
                           report, arguments...);
  });
}

}  // namespace zud
