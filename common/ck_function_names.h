// The 68 Cryptoki entry point names in the order of CK_FUNCTION_LIST, for
// programs that bind a module by looking its exports up one by one.
#pragma once

#include <cstddef>

#include "include/cryptoki.h"

namespace zud {

constexpr std::size_t ckFunctionCount = 68;

extern const char* const ckFunctionNames[ckFunctionCount];

// The entries of a function list as an array of function addresses, in the
// order of ckFunctionNames. CK_FUNCTION_LIST is the version followed by the
// 68 pointers, all of one size, so the pointers form an array.
using CkFunction = void (*)();
inline CkFunction* ckFunctionEntries(CK_FUNCTION_LIST* list) {
  static_assert(
      sizeof(CK_FUNCTION_LIST) == offsetof(CK_FUNCTION_LIST, C_Initialize) + ckFunctionCount * sizeof(CkFunction),
      "CK_FUNCTION_LIST is the version and 68 function pointers");
  return reinterpret_cast<CkFunction*>(&list->C_Initialize);
}

}  // namespace zud
