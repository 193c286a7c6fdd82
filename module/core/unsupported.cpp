// Entry points that the module does not offer (yet). Each writes its
// "Running" line and answers CKR_FUNCTION_NOT_SUPPORTED.
#include "module/core/entry_guard.h"
#include "module/core/operation.h"

using namespace zud;

// Defines an extern "C" entry point from its name and its parameter list, both as written. The
// body hands entryPoint the stringified name with a lambda that only refuses, so the exported
// symbol and its trace name always match. For example, ZUD_NOT_SUPPORTED(C_DigestKey,
// (CK_SESSION_HANDLE, CK_OBJECT_HANDLE)) gives CK_RV C_DigestKey(CK_SESSION_HANDLE,
// CK_OBJECT_HANDLE), traced as "C_DigestKey". The parameters have no names, so none is traced.
#define ZUD_NOT_SUPPORTED(name, parameters) \
  CK_RV name parameters { return entryPoint(#name, [] { return CKR_FUNCTION_NOT_SUPPORTED; }); }

extern "C" {

// C_InitToken and C_InitPIN are one operation, exported under both names; it
// answers at once, without a trace line and whatever the module's state.
CK_RV C_InitToken(CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
CK_RV C_InitPIN(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG) __attribute__((alias("C_InitToken")));
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Each parameter list becomes the definition's parameter list as written, so it must keep the
// standard prototype's types and order.
ZUD_NOT_SUPPORTED(C_GetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_SetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
ZUD_NOT_SUPPORTED(C_CopyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
ZUD_NOT_SUPPORTED(C_GetObjectSize, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_EncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_EncryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_DecryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_DecryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
ZUD_NOT_SUPPORTED(C_SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
ZUD_NOT_SUPPORTED(C_SignRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_VerifyRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_DigestEncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_DecryptDigestUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_SignEncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_DecryptVerifyUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
ZUD_NOT_SUPPORTED(C_GenerateKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
ZUD_NOT_SUPPORTED(C_DeriveKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                CK_OBJECT_HANDLE_PTR))

// Key wrapping is not offered; the trace names the keys asked for.
CK_RV C_WrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey, CK_BYTE_PTR,
                CK_ULONG_PTR) {
  // This entryPoint call gets no tied parameters, so the lambda traces the two handles itself. It
  // captures by reference to reach them.
  return entryPoint("C_WrapKey", [&] {
    trace(1, "\tthe wrapping key is %ld\n", static_cast<long>(hWrappingKey));
    trace(1, "\tthe key to be wrapped is %ld\n", static_cast<long>(hKey));
    return CKR_FUNCTION_NOT_SUPPORTED;
  });
}

// Only the length of the wrapped key is traced, never its bytes.
CK_RV C_UnwrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR,
                  CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
  return entryPoint("C_UnwrapKey", [&] {
    trace(1, "\tthe unwrapping key is %ld\n", static_cast<long>(hUnwrappingKey));
    trace(1, "\tthe key to be unwrapped is %ld bytes\n", static_cast<long>(ulWrappedKeyLen));
    return CKR_FUNCTION_NOT_SUPPORTED;
  });
}

// The mechanism and key are traced and then refused, and no operation is started. A following
// C_VerifyRecover therefore also answers CKR_FUNCTION_NOT_SUPPORTED through its macro.
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_VerifyRecoverInit", [&] {
    traceMechanismAndKey(pMechanism, hKey);
    return CKR_FUNCTION_NOT_SUPPORTED;
  });
}

// C_WaitForSlotEvent takes flags rather than a session, yet it goes through the same macro and
// gives the same answer.
ZUD_NOT_SUPPORTED(C_GetFunctionStatus, (CK_SESSION_HANDLE))
ZUD_NOT_SUPPORTED(C_CancelFunction, (CK_SESSION_HANDLE))
ZUD_NOT_SUPPORTED(C_WaitForSlotEvent, (CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR))

}  // extern "C"
