// Signing: C_SignInit, then C_Sign, or C_SignUpdate and C_SignFinal for the
// hash-and-sign mechanisms, with a private key that login put into the
// cache. The mechanisms are those of the mechanism table that sign.
#include "common/trace.h"
#include "module/core/ecdsa_ops.h"
#include "module/core/entry_guard.h"
#include "module/core/operation.h"

namespace zud {
namespace {

// C_Sign (`single`, with the data) and C_SignFinal: the signature of the
// data, or of what the updates hashed.
CK_RV signFinish(CK_SESSION_HANDLE hSession, bool single, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                 CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  // A null pData is accepted only with a zero length, and a null pulSignatureLen never.
  if (!pulSignatureLen || (single && !pData && ulDataLen)) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  // opResume checks that a sign operation is at this step for the session and gives back the
  // session and the private key; a nonzero code ends the call.
  if (CK_RV rv = opResume(hSession, OpKind::sign, single ? OpStep::single : OpStep::final, session, &key)) {
    return rv;
  }
  const bool ecdsa = session->operation.mechanism->scheme == MechScheme::ecdsa;
  CK_RV answer = CKR_OK;
  // The largest signature the key can give, ecdsaSize or rsaSize bytes, is what opAnswerLength
  // measures against; when it settles the answer, no signing happens.
  if (opAnswerLength(pSignature, pulSignatureLen, ecdsa ? ecdsaSize(key.get()) : rsaSize(key.get()), answer)) {
    return answer;
  }
  std::size_t length = 0;
  // The signing runs through opRunUnlocked with the session's handle and entry; the lambda
  // captures what it needs and fills length.
  CK_RV rv = opRunUnlocked(hSession, *session, [&](Operation& operation) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    const unsigned char* toSign = nullptr;
    std::size_t toSignLength = 0;
    // opSignedBytes points toSign at the data for C_Sign or at the hash of the updates, using the
    // local buffer of EVP_MAX_MD_SIZE bytes.
    if (!opSignedBytes(operation, single, pData, ulDataLen, hash, toSign, toSignLength)) {
      return OpResult{CKR_FUNCTION_FAILED, false};
    }
    CK_RV result = ecdsa ? ecdsaSign(key.get(), toSign, toSignLength, pSignature, &length)
                         : rsaSign(key.get(), operation.padding(), toSign, toSignLength, pSignature, &length);
    if (result == CKR_OK) {
      // Only a successful signature goes to the trace, together with its input data for C_Sign.
      if (single) traceDump(pData, static_cast<long>(ulDataLen), 1);
      traceDump(pSignature, static_cast<long>(length), 1);
    }
    return OpResult{result, false};
  });
  // The caller's length changes only when signing succeeded.
  if (rv == CKR_OK) *pulSignatureLen = length;
  return rv;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_SignInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return opInit(hSession, OpKind::sign, pMechanism, hKey); });
}

CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG_PTR pulSignatureLen) {
  return entryPoint("C_Sign", std::tie(hSession, pData, ulDataLen, pSignature, pulSignatureLen),
                    [&] { return signFinish(hSession, true, pData, ulDataLen, pSignature, pulSignatureLen); });
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return entryPoint("C_SignUpdate", std::tie(hSession, pPart, ulPartLen),
                    [&] { return opUpdate(hSession, OpKind::sign, pPart, ulPartLen); });
}

CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  return entryPoint("C_SignFinal", std::tie(hSession, pSignature, pulSignatureLen),
                    [&] { return signFinish(hSession, false, nullptr, 0, pSignature, pulSignatureLen); });
}

}  // extern "C"
