// The 68 Cryptoki entry point names in the order of CK_FUNCTION_LIST, for
// programs that bind a module by looking its exports up one by one.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "include/cryptoki.h"

namespace zud {

constexpr std::size_t ckFunctionCount = 68;

extern const char* const ckFunctionNames[ckFunctionCount];

// Sets the entry `index` (in the order of ckFunctionNames) of a function
// list to the exported symbol `address` (null clears it). Each member is set
// through its own type: the list is never written as an array of pointers
// of another type.
void ckSetFunction(CK_FUNCTION_LIST& list, std::size_t index, void* address);

// The address held by the entry `index`, for comparison with a symbol.
void* ckFunctionAddress(const CK_FUNCTION_LIST& list, std::size_t index);

// The first of `names` whose entry in the list is null, or null when every
// one is there: a caller checks the entries it calls before it calls any.
const char* ckMissingFunction(const CK_FUNCTION_LIST& list, std::initializer_list<const char*> names);

// The name of the function list member `entry`: "C_Sign" for
// &CK_FUNCTION_LIST::C_Sign. The members are function pointers that follow
// one another in the order of ckFunctionNames.
template <class Function>
const char* ckFunctionName(Function CK_FUNCTION_LIST::*entry) {
  static const CK_FUNCTION_LIST probe{};
  const auto at = reinterpret_cast<const char*>(&(probe.*entry)) - reinterpret_cast<const char*>(&probe.C_Initialize);
  const std::size_t index = static_cast<std::size_t>(at) / sizeof probe.C_Initialize;
  return index < ckFunctionCount ? ckFunctionNames[index] : "C_?";
}

// Fills every entry from `lookup` (name -> exported address or null).
template <class Lookup>
void ckBindByName(CK_FUNCTION_LIST& list, Lookup&& lookup) {
  for (std::size_t i = 0; i < ckFunctionCount; ++i) ckSetFunction(list, i, lookup(ckFunctionNames[i]));
}

}  // namespace zud
