// The line that closes the trace of a Cryptoki call: what it was asked and
// what it answered, e.g.
//
//   "\tC_SignInit(5, CKM_RSA_PKCS_PSS, 7) returns CKR_KEY_HANDLE_INVALID\n"
//
// Handles, counts, lengths and flags are shown as numbers, a mechanism by
// its name, and every other pointer only as given ("ptr") or NULL: no
// buffer is read, so neither data nor PINs reach the log.
#pragma once

#include <string>

#include "include/cryptoki.h"

namespace zud {

std::string traceArgument(CK_ULONG value);
std::string traceArgument(CK_BBOOL value);
std::string traceArgument(const CK_MECHANISM* mechanism);
std::string traceArgument(const void* pointer);
std::string traceArgument(CK_NOTIFY notify);

// The closing line with the arguments already rendered (null: none).
void traceCallLine(const char* name, CK_RV rv, const std::string* arguments) noexcept;
bool traceCallWanted() noexcept;

// Writes the closing line at level 1; with no arguments "\t<name> returns
// <CKR_ name>\n". Never throws: a call's answer is not lost to its trace.
template <class... Arguments>
void traceCall(const char* name, CK_RV rv, const Arguments&... arguments) noexcept {
  if (!traceCallWanted()) return;
  if constexpr (sizeof...(Arguments) == 0) {
    traceCallLine(name, rv, nullptr);
  } else {
    try {
      std::string list;
      ((list += (list.empty() ? "" : ", ") + traceArgument(arguments)), ...);
      traceCallLine(name, rv, &list);
    } catch (...) {
      traceCallLine(name, rv, nullptr);
    }
  }
}

}  // namespace zud
