/*
 * Maps each CK_FUNCTION_LIST entry point to an index and a name. A single macro list generates
 * both the name table and the accessor table in the same order, so index i names and reaches the
 * same member, for example 0 is C_Initialize and 4 is C_GetSlotList. ckSetFunction and
 * ckFunctionAddress write and read members by index, and ckMissingFunction checks a list for entry
 * points given by name. An out-of-range index is ignored on set and yields null on get.
 */
#include "common/ck_function_names.h"

#include <cstring>

namespace zud {
namespace {

// The entry points in the order of CK_FUNCTION_LIST.
#define ZUD_CK_FUNCTIONS(X) \
  X(C_Initialize) \
  X(C_Finalize) \
  X(C_GetInfo) \
  X(C_GetFunctionList) \
  X(C_GetSlotList) \
  X(C_GetSlotInfo) \
  X(C_GetTokenInfo) \
  X(C_GetMechanismList) \
  X(C_GetMechanismInfo) \
  X(C_InitToken) \
  X(C_InitPIN) \
  X(C_SetPIN) \
  X(C_OpenSession) \
  X(C_CloseSession) \
  X(C_CloseAllSessions) \
  X(C_GetSessionInfo) \
  X(C_GetOperationState) \
  X(C_SetOperationState) \
  X(C_Login) \
  X(C_Logout) \
  X(C_CreateObject) \
  X(C_CopyObject) \
  X(C_DestroyObject) \
  X(C_GetObjectSize) \
  X(C_GetAttributeValue) \
  X(C_SetAttributeValue) \
  X(C_FindObjectsInit) \
  X(C_FindObjects) \
  X(C_FindObjectsFinal) \
  X(C_EncryptInit) \
  X(C_Encrypt) \
  X(C_EncryptUpdate) \
  X(C_EncryptFinal) \
  X(C_DecryptInit) \
  X(C_Decrypt) \
  X(C_DecryptUpdate) \
  X(C_DecryptFinal) \
  X(C_DigestInit) \
  X(C_Digest) \
  X(C_DigestUpdate) \
  X(C_DigestKey) \
  X(C_DigestFinal) \
  X(C_SignInit) \
  X(C_Sign) \
  X(C_SignUpdate) \
  X(C_SignFinal) \
  X(C_SignRecoverInit) \
  X(C_SignRecover) \
  X(C_VerifyInit) \
  X(C_Verify) \
  X(C_VerifyUpdate) \
  X(C_VerifyFinal) \
  X(C_VerifyRecoverInit) \
  X(C_VerifyRecover) \
  X(C_DigestEncryptUpdate) \
  X(C_DecryptDigestUpdate) \
  X(C_SignEncryptUpdate) \
  X(C_DecryptVerifyUpdate) \
  X(C_GenerateKey) \
  X(C_GenerateKeyPair) \
  X(C_WrapKey) \
  X(C_UnwrapKey) \
  X(C_DeriveKey) \
  X(C_SeedRandom) \
  X(C_GenerateRandom) \
  X(C_GetFunctionStatus) \
  X(C_CancelFunction) \
  X(C_WaitForSlotEvent) \

// One accessor per member, each with the member's own pointer type. The
// address of a symbol is copied into the member's representation (a
// function pointer and a data pointer have one size and representation on
// every platform with dlsym), never read through a pointer of another type.
struct Accessor {
  void (*set)(CK_FUNCTION_LIST& list, void* address);
  void* (*get)(const CK_FUNCTION_LIST& list);
};

template <class Function>
void setFrom(Function& member, void* address) {
  // This fails compilation on any platform where the two pointer kinds differ in size.
  static_assert(sizeof member == sizeof address, "function and data pointers have one size");
  std::memcpy(&member, &address, sizeof member);
}

template <class Function>
void* addressOf(const Function& member) {
  void* address = nullptr;
  std::memcpy(&address, &member, sizeof address);
  return address;
}

#define ZUD_ACCESSOR(name) \
  {[](CK_FUNCTION_LIST& list, void* address) { setFrom(list.name, address); }, \
   [](const CK_FUNCTION_LIST& list) { return addressOf(list.name); }},
const Accessor accessors[] = {ZUD_CK_FUNCTIONS(ZUD_ACCESSOR)};
#undef ZUD_ACCESSOR
// A macro list whose length differs from ckFunctionCount fails compilation, which keeps the index
// range and the name table in step.
static_assert(sizeof accessors / sizeof accessors[0] == ckFunctionCount, "one accessor per entry point");

}  // namespace

#define ZUD_NAME(name) #name,
// Built from the same list as the accessors, so ckFunctionNames[i] is the member that accessors[i]
// reaches.
const char* const ckFunctionNames[ckFunctionCount] = {ZUD_CK_FUNCTIONS(ZUD_NAME)};
#undef ZUD_NAME

void ckSetFunction(CK_FUNCTION_LIST& list, std::size_t index, void* address) {
  if (index < ckFunctionCount) accessors[index].set(list, address);
}

void* ckFunctionAddress(const CK_FUNCTION_LIST& list, std::size_t index) {
  return index < ckFunctionCount ? accessors[index].get(list) : nullptr;
}

// Returns the first name in the given order whose member is null, or null when all are set or the
// list is empty.
const char* ckMissingFunction(const CK_FUNCTION_LIST& list, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::size_t index = 0;
    while (index < ckFunctionCount && std::strcmp(ckFunctionNames[index], name) != 0) ++index;
    if (!ckFunctionAddress(list, index)) return name;  // an unknown name counts as missing
  }
  return nullptr;
}

}  // namespace zud
