// Digests: C_DigestInit with CKM_SHA_1, CKM_SHA224, CKM_SHA256, CKM_SHA384 or
// CKM_SHA512, then C_Digest, or C_DigestUpdate and C_DigestFinal.
//
// C_Digest without a C_DigestInit is a SHA-1 digest, as it has always been.
// The output follows the usual length convention: a null buffer asks for
// the digest's length, a shorter buffer gets CKR_BUFFER_TOO_SMALL with that
// length, and in both cases the digest goes on.
#include <cstring>

#include "module/core/entry_guard.h"
#include "module/core/module_state.h"
#include "module/core/operation.h"

namespace zud {
namespace {

// C_Digest (`single`, with the data) and C_DigestFinal.
CK_RV digestEnd(CK_SESSION_HANDLE hSession, bool single, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                   CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  if (!pulDigestLen || (single && !pData && ulDataLen)) return CKR_ARGUMENTS_BAD;
  SessionEntry* idle = single && moduleInitialized ? sesFindEntryBySessionHandle(hSession) : nullptr;
  const bool implicit = idle && idle->operation.kind == OpKind::none;
  if (implicit) {
    if (CK_RV rv = opStartDigest(*idle, CKM_SHA_1)) return rv;
  }
  SessionEntry* session = nullptr;
  if (CK_RV rv = opResume(hSession, OpKind::digest, single ? OpStep::single : OpStep::final, session, nullptr)) {
    return rv;
  }
  CK_RV answer = CKR_OK;
  if (opAnswerLength(pDigest, pulDigestLen, session->operation.mechanism->hash->size, answer)) {
    // A length answer leaves no digest behind that the caller did not start.
    if (implicit) opEnd(*session);
    return answer;
  }
  return opRunUnlocked(hSession, *session, [&](Operation& operation) {
    if (single && !digestAdd(operation.running.get(), pData, ulDataLen)) return OpResult{CKR_FUNCTION_FAILED, false};
    unsigned char value[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (!digestFinish(operation.running.get(), value, &length)) return OpResult{CKR_FUNCTION_FAILED, false};
    std::memcpy(pDigest, value, length);
    *pulDigestLen = length;
    return OpResult{CKR_OK, false};
  });
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return entryPoint("C_DigestInit", std::tie(hSession, pMechanism),
                    [&] { return opInit(hSession, OpKind::digest, pMechanism, CK_INVALID_HANDLE); });
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
               CK_ULONG_PTR pulDigestLen) {
  return entryPoint("C_Digest", std::tie(hSession, pData, ulDataLen, pDigest, pulDigestLen),
                    [&] { return digestEnd(hSession, true, pData, ulDataLen, pDigest, pulDigestLen); });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return entryPoint("C_DigestUpdate", std::tie(hSession, pPart, ulPartLen),
                    [&] { return opUpdate(hSession, OpKind::digest, pPart, ulPartLen); });
}

// The trace has always named this call "C_DigestFinale".
CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return entryPoint("C_DigestFinale", std::tie(hSession, pDigest, pulDigestLen),
                    [&] { return digestEnd(hSession, false, nullptr, 0, pDigest, pulDigestLen); });
}

}  // extern "C"
