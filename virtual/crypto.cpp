// Forwarded cryptographic entry points: encryption, decryption, digests,
// signatures and verification, and the dual-function updates.
#include "virtual/forward.h"

using namespace zud;

extern "C" {

// No entry line is traced. Only hSession is mapped to the owning module's session; the mechanism
// pointer and hKey reach the module untranslated.
CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_EncryptInit, nullptr,
                        ZUD_RESULT_PATH("\nC_EncryptInit: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, hKey);
}

// pOut and pulOutLen reach the module as the same pointers. A length query with pOut null, and a
// CKR_BUFFER_TOO_SMALL reply, therefore come straight from the module.
CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_Encrypt, nullptr,
                        ZUD_RESULT_PATH("\nC_Encrypt: reading on %s module returns rc = %ld\n"), hSession, pIn, ulInLen,
                        pOut, pulOutLen);
}

// The forwarder keeps no state, so the multi-part operation lives in the module. Init, Update and
// Final on one handle land on the same module while its mapping holds.
CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                      CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_EncryptUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_EncryptUpdate: reading on %s module returns rc = %ld\n"), hSession, pIn,
                        ulInLen, pOut, pulOutLen);
}

// An unknown handle traces the CKR_SESSION_HANDLE_INVALID line and returns that code without
// calling a module, so no result line follows.
CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_EncryptFinal, nullptr,
                        ZUD_RESULT_PATH("\nC_EncryptFinal: reading on %s module returns rc = %ld\n"), hSession, pOut,
                        pulOutLen);
}

// As with C_EncryptInit, only the session is translated. The result line prints the module's
// library path and rc cast to long.
CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_DecryptInit, nullptr,
                        ZUD_RESULT_PATH("\nC_DecryptInit: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, hKey);
}

// The module writes the plaintext and its length directly into the caller's pOut and pulOutLen,
// and its return code comes back unchanged.
CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_Decrypt, nullptr,
                        ZUD_RESULT_PATH("\nC_Decrypt: reading on %s module returns rc = %ld\n"), hSession, pIn, ulInLen,
                        pOut, pulOutLen);
}

// Each ciphertext part goes to the module that owns the session. The output pointers are passed
// through exactly as given.
CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                      CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DecryptUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_DecryptUpdate: reading on %s module returns rc = %ld\n"), hSession, pIn,
                        ulInLen, pOut, pulOutLen);
}

// Finishes on the same module that received C_DecryptInit, since the session handle is resolved
// the same way on every call.
CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DecryptFinal, nullptr,
                        ZUD_RESULT_PATH("\nC_DecryptFinal: reading on %s module returns rc = %ld\n"), hSession, pOut,
                        pulOutLen);
}

// Takes no key, so only the session and the mechanism pointer are forwarded.
CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return forwardSession(&CK_FUNCTION_LIST::C_DigestInit, nullptr,
                        ZUD_RESULT_PATH("\nC_DigestInit: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism);
}

// A single-part digest. The digest length protocol through pulOutLen is left entirely to the
// module.
CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
               CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_Digest, nullptr,
                        ZUD_RESULT_PATH("\nC_Digest: reading on %s module returns rc = %ld\n"), hSession, pIn, ulInLen,
                        pOut, pulOutLen);
}

// pPart and ulPartLen pass through untouched, with no copy or length check here.
CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DigestUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_DigestUpdate: reading on %s module returns rc = %ld\n"), hSession, pPart,
                        ulPartLen);
}

// hKey is forwarded as given, so it must be a handle valid in the module that owns the session.
CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_DigestKey, nullptr,
                        ZUD_RESULT_PATH("\nC_DigestKey: reading on %s module returns rc = %ld\n"), hSession, hKey);
}

// The digest goes straight into pDigest, and the module's rc is returned as it came.
CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DigestFinal, nullptr,
                        ZUD_RESULT_PATH("\nC_DigestFinal: reading on %s module returns rc = %ld\n"), hSession, pDigest,
                        pulDigestLen);
}

// Unlike the encrypt, decrypt and digest calls, this one traces an entry line. It is written
// before resolution, so it appears even for an unknown session.
CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_SignInit, "\nC_SignInit: ....\n",
                        ZUD_RESULT_PATH("\nC_SignInit: reading on %s module returns rc = %ld\n"), hSession, pMechanism,
                        hKey);
}

// Traces its entry line first; the signature and its length are written by the module into the
// caller's pointers.
CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG_PTR pulSignatureLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_Sign, "\nC_Sign: ....\n",
                        ZUD_RESULT_PATH("\nC_Sign: reading on %s module returns rc = %ld\n"), hSession, pData,
                        ulDataLen, pSignature, pulSignatureLen);
}

// Each data part goes to the owning module after the entry line is traced.
CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_SignUpdate, "\nC_SignUpdate: ....\n",
                        ZUD_RESULT_PATH("\nC_SignUpdate: reading on %s module returns rc = %ld\n"), hSession, pPart,
                        ulPartLen);
}

// The entry line comes first; a missing session then adds the not-found line instead of a result
// line.
CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_SignFinal, "\nC_SignFinal: ....\n",
                        ZUD_RESULT_PATH("\nC_SignFinal: reading on %s module returns rc = %ld\n"), hSession, pSignature,
                        pulSignatureLen);
}

// Traced like the other signing calls; hKey is forwarded untranslated to the module that owns the
// session.
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_SignRecoverInit, "\nC_SignRecoveryInit: ....\n",
                        ZUD_RESULT_PATH("\nC_SignRecoverInit: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, hKey);
}

// Forwards the data and the caller's signature buffer unchanged, after tracing the entry line.
CK_RV C_SignRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                    CK_ULONG_PTR pulSignatureLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_SignRecover, "\nC_SignRecovery: ....\n",
                        ZUD_RESULT_PATH("\nC_SignRecover: reading on %s module returns rc = %ld\n"), hSession, pData,
                        ulDataLen, pSignature, pulSignatureLen);
}

// Verification traces no entry line, only the result line after the module returns.
CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_VerifyInit, nullptr,
                        ZUD_RESULT_PATH("\nC_VerifyInit: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, hKey);
}

// ulSignatureLen is a value, not a pointer. The module's verdict, success or a failure code, is
// returned unchanged.
CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
               CK_ULONG ulSignatureLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_Verify, nullptr,
                        ZUD_RESULT_PATH("\nC_Verify: reading on %s module returns rc = %ld\n"), hSession, pData,
                        ulDataLen, pSignature, ulSignatureLen);
}

// Each part goes to the same module that received C_VerifyInit for this handle.
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_VerifyUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_VerifyUpdate: reading on %s module returns rc = %ld\n"), hSession, pPart,
                        ulPartLen);
}

// The caller's signature and its length go through as given.
CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_VerifyFinal, nullptr,
                        ZUD_RESULT_PATH("\nC_verifyFinal: reading on %s module returns rc = %ld\n"), hSession,
                        pSignature, ulSignatureLen);
}

// No entry line; the mechanism pointer and hKey pass through untranslated.
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return forwardSession(&CK_FUNCTION_LIST::C_VerifyRecoverInit, nullptr,
                        ZUD_RESULT_PATH("\nC_VerifyRecoverInit: reading on %s module returns rc = %ld\n"), hSession,
                        pMechanism, hKey);
}

// The signature comes first and the recovered data second, matching the module's own parameter
// order, which is kept as it came.
CK_RV C_VerifyRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen, CK_BYTE_PTR pData,
                      CK_ULONG_PTR pulDataLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_VerifyRecover, nullptr,
                        ZUD_RESULT_PATH("\nC_VerifyRecover: reading on %s module returns rc = %ld\n"), hSession,
                        pSignature, ulSignatureLen, pData, pulDataLen);
}

// Both operations must be active on the session. Because the whole session maps to one module,
// both run in that module.
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                            CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DigestEncryptUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_DigestEncryptUpdate: reading on %s module returns rc = %ld\n"), hSession,
                        pIn, ulInLen, pOut, pulOutLen);
}

// Input and output pointers are forwarded as given, and the module returns the output length
// through pulOutLen.
CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                            CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DecryptDigestUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_DecryptDigestUpdate: reading on %s module returns rc = %ld\n"), hSession,
                        pIn, ulInLen, pOut, pulOutLen);
}

// Like the other dual-function updates, only hSession is resolved, and the module's rc is returned
// as it came.
CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                          CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_SignEncryptUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_SignEncryptUpdate: reading on %s module returns rc = %ld\n"), hSession,
                        pIn, ulInLen, pOut, pulOutLen);
}

// The last dual-function update; it fails with CKR_SESSION_HANDLE_INVALID, without reaching a
// module, when the handle maps to none.
CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pIn, CK_ULONG ulInLen, CK_BYTE_PTR pOut,
                            CK_ULONG_PTR pulOutLen) {
  return forwardSession(&CK_FUNCTION_LIST::C_DecryptVerifyUpdate, nullptr,
                        ZUD_RESULT_PATH("\nC_DecryptVerifyUpdate: reading on %s module returns rc = %ld\n"), hSession,
                        pIn, ulInLen, pOut, pulOutLen);
}

}  // extern "C"
