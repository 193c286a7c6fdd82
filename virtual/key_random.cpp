// Forwarded key management, random number and parallel-function entry points.
#include "virtual/forward.h"

using namespace zud;

extern "C" {

CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pTemplate,
                    CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey) {
  // The first argument names the entry of the module's function list to call. hSession is the
  // virtual handle the application holds, and the module's own handle for it is kept in a
  // SessionPair of the owning record. The nullptr stands where the object and session entries pass
  // their opening trace text.
  return forwardSession(&CK_FUNCTION_LIST::C_GenerateKey, nullptr,
                        ZUD_RESULT_PATH("\nC_GenerateKey: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, pTemplate, ulCount, phKey);
}

CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicKeyTemplate,
                        CK_ULONG ulPublicKeyAttributeCount, CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
                        CK_ULONG ulPrivateKeyAttributeCount, CK_OBJECT_HANDLE_PTR phPublicKey,
                        CK_OBJECT_HANDLE_PTR phPrivateKey) {
  // The two key handles come back as the module gives them, so handles from different modules may
  // be equal. The result line names the module by its library path beside its code.
  return forwardSession(&CK_FUNCTION_LIST::C_GenerateKeyPair, nullptr,
                        ZUD_RESULT_PATH("\nC_GeneratekeyPair: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, pPublicKeyTemplate, ulPublicKeyAttributeCount, pPrivateKeyTemplate,
                        ulPrivateKeyAttributeCount, phPublicKey, phPrivateKey);
}

CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hWrappingKey,
                CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen) {
  // As Cryptoki defines, pWrappedKey may be null to ask for the length only; pulWrappedKeyLen is
  // passed on for the module to fill.
  return forwardSession(&CK_FUNCTION_LIST::C_WrapKey, nullptr,
                        ZUD_RESULT_PATH("\nC_WrapKey: reading on %s module returns rc = %ld\n"), hSession, pMechanism,
                        hWrappingKey, hKey, pWrappedKey, pulWrappedKeyLen);
}

CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hUnwrappingKey,
                  CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                  CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey) {
  // hUnwrappingKey has to be an object handle of the module that owns hSession, because that
  // module is the only one that receives it.
  return forwardSession(&CK_FUNCTION_LIST::C_UnwrapKey, nullptr,
                        ZUD_RESULT_PATH("\nC_UnwrapKey: reading on %s module returns rc = %ld\n"), hSession, pMechanism,
                        hUnwrappingKey, pWrappedKey, ulWrappedKeyLen, pTemplate, ulAttributeCount, phKey);
}

CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hBaseKey,
                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey) {
  // hBaseKey, like every key handle in these calls, is the owning module's own object handle.
  return forwardSession(&CK_FUNCTION_LIST::C_DeriveKey, nullptr,
                        ZUD_RESULT_PATH("\nC_DeriveKey: reading on %s module returns rc = %ld\n"), hSession, pMechanism,
                        hBaseKey, pTemplate, ulAttributeCount, phKey);
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
  // The seed goes to the one module behind the session, and no other module's generator takes
  // part.
  return forwardSession(&CK_FUNCTION_LIST::C_SeedRandom, nullptr,
                        ZUD_RESULT_PATH("\nC_SeedRandom: reading on %s module returns rc = %ld\n"), hSession, pSeed,
                        ulSeedLen);
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_GenerateRandom, nullptr,
                        ZUD_RESULT_PATH("\nC_GenerateRandom: reading on %s module returns rc = %ld\n"), hSession,
                        pRandomData, ulRandomLen);
}

CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession) {
  // The parallel-function calls are forwarded like the rest. A table built from exports that lacks
  // the entry answers CKR_FUNCTION_NOT_SUPPORTED.
  return forwardSession(&CK_FUNCTION_LIST::C_GetFunctionStatus, nullptr,
                        ZUD_RESULT_PATH("\nC_GetFunctionStatus: reading on %s module returns rc = %ld\n"), hSession);
}

CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession) {
  return forwardSession(&CK_FUNCTION_LIST::C_CancelFunction, nullptr,
                        ZUD_RESULT_PATH("\nC_CancelFunction: reading on %s module returns rc = %ld\n"), hSession);
}

}  // extern "C"
