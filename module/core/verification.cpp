// Verification: C_VerifyInit, then C_Verify, or C_VerifyUpdate and
// C_VerifyFinal for the hash-and-sign mechanisms, with a public key object.
// Each mechanism checks what the same mechanism signs: CKM_RSA_PKCS takes
// the data that was signed (a DigestInfo, or 20 bytes taken as a SHA-1
// hash, as signing takes them); CKM_RSA_X_509 the raw value; CKM_ECDSA the
// hash and the ECDSA mechanisms with a hash the message.
#include "common/trace.h"
#include "module/core/ecdsa_ops.h"
#include "module/core/entry_guard.h"
#include "module/core/operation.h"

namespace zud {
namespace {

// C_Verify (`single`, with the data) and C_VerifyFinal.
CK_RV verifyFinish(CK_SESSION_HANDLE hSession, bool single, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                   CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen) {
  if (!pSignature || (single && !pData && ulDataLen)) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  if (CK_RV rv = opResume(hSession, OpKind::verify, single ? OpStep::single : OpStep::final, session, &key)) {
    return rv;
  }
  CK_RV rv = opRunUnlocked(hSession, *session, [&](Operation& operation) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    const unsigned char* signedBytes = nullptr;
    std::size_t signedLength = 0;
    if (!opSignedBytes(operation, single, pData, ulDataLen, hash, signedBytes, signedLength)) {
      return OpResult{CKR_FUNCTION_FAILED, false};
    }
    if (operation.mechanism->scheme == MechScheme::ecdsa) {
      return OpResult{ecdsaVerify(key.get(), signedBytes, signedLength, pSignature, ulSignatureLen), false};
    }
    return OpResult{rsaVerify(key.get(), operation.padding(), signedBytes, signedLength, pSignature, ulSignatureLen),
                    false};
  });
  if (rv == CKR_OK) trace(1, "\tC_Verify RSA_verify returns %d\n", 1);
  return rv;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_VerifyInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return opInit(hSession, OpKind::verify, pMechanism, hKey); });
}

CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
               CK_ULONG ulSignatureLen) {
  return entryPoint("C_Verify", std::tie(hSession, pData, ulDataLen, pSignature, ulSignatureLen),
                    [&] { return verifyFinish(hSession, true, pData, ulDataLen, pSignature, ulSignatureLen); });
}

CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return entryPoint("C_VerifyUpdate", std::tie(hSession, pPart, ulPartLen),
                    [&] { return opUpdate(hSession, OpKind::verify, pPart, ulPartLen); });
}

CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen) {
  return entryPoint("C_VerifyFinal", std::tie(hSession, pSignature, ulSignatureLen),
                    [&] { return verifyFinish(hSession, false, nullptr, 0, pSignature, ulSignatureLen); });
}

}  // extern "C"
