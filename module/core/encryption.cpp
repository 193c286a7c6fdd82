// Single-part RSA encryption: C_EncryptInit and C_Encrypt with a public key
// object (CKM_RSA_PKCS, CKM_RSA_PKCS_OAEP, CKM_RSA_X_509). The trace holds
// lengths only, never the message.
#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/operation.h"

namespace zud {
namespace {

// Checks the arguments, resumes the session's single-part encrypt operation with its public key,
// answers a length query from the key alone, and otherwise encrypts outside the module lock.
CK_RV encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pEncryptedData,
              CK_ULONG_PTR pulEncryptedDataLen) {
  // Null data is accepted only with a zero length.
  if ((!pData && ulDataLen) || !pulEncryptedDataLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  if (CK_RV rv = opResume(hSession, OpKind::encrypt, OpStep::single, session, &key)) return rv;
  trace(1, "\tthe data is %lu bytes\n", static_cast<unsigned long>(ulDataLen));
  CK_RV answer = CKR_OK;
  // The ciphertext is always rsaSize bytes, so a null or short buffer is answered before anything
  // is encrypted.
  if (opAnswerLength(pEncryptedData, pulEncryptedDataLen, rsaSize(key.get()), answer)) return answer;
  std::size_t length = 0;
  CK_RV rv = opRunUnlocked(hSession, *session, [&](Operation& operation) {
    return OpResult{rsaEncrypt(key.get(), operation.padding(), pData, ulDataLen, pEncryptedData, &length), false};
  });
  // The length is written only on success; after a failure *pulEncryptedDataLen keeps the caller's
  // value.
  if (rv == CKR_OK) *pulEncryptedDataLen = length;
  return rv;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_EncryptInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return opInit(hSession, OpKind::encrypt, pMechanism, hKey); });
}

CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pEncryptedData,
                CK_ULONG_PTR pulEncryptedDataLen) {
  return entryPoint("C_Encrypt", std::tie(hSession, pData, ulDataLen, pEncryptedData, pulEncryptedDataLen),
                    [&] { return encrypt(hSession, pData, ulDataLen, pEncryptedData, pulEncryptedDataLen); });
}

}  // extern "C"
