// SHA-1 digests: C_DigestInit, C_Digest, C_DigestUpdate and C_DigestFinal.
//
// The running digest lives in the session. C_Digest is single-part and needs
// no C_DigestInit. The output follows the usual length convention: a null
// buffer asks for the length (20), a shorter buffer gets
// CKR_BUFFER_TOO_SMALL with the length 20, and in both cases a running
// digest is left as it was.
#include <cstring>

#include "module/core/entry_guard.h"
#include "module/core/sessions.h"

namespace zud {
namespace {

Sha1Digest& digestOf(SessionEntry& session) {
  if (!session.digestContext) session.digestContext = std::make_unique<Sha1Digest>();
  return *session.digestContext;
}

// CKR_OK when the caller's buffer takes the digest; otherwise the answer
// to give, with the length set.
CK_RV digestRoom(CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen, bool& room) {
  room = false;
  CK_ULONG given = *pulDigestLen;
  *pulDigestLen = Sha1Digest::size;
  if (!pDigest) return CKR_OK;
  if (given < Sha1Digest::size) return CKR_BUFFER_TOO_SMALL;
  room = true;
  return CKR_OK;
}

// Finishes the session's digest into digestValue and copies it out.
CK_RV digestFinishInto(SessionEntry& session, CK_BYTE_PTR pDigest) {
  if (!digestOf(session).final(session.digestValue)) return CKR_OPERATION_NOT_INITIALIZED;
  std::memcpy(pDigest, session.digestValue, Sha1Digest::size);
  return CKR_OK;
}

CK_RV digestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  if (!pMechanism) return CKR_ARGUMENTS_BAD;
  trace(1, "mechanism is %ld", static_cast<long>(pMechanism->mechanism));
  if (pMechanism->mechanism != CKM_SHA_1) return CKR_MECHANISM_INVALID;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  return digestOf(*session).init() ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV digestOnce(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                 CK_ULONG_PTR pulDigestLen) {
  if (!pulDigestLen || (!pData && ulDataLen)) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  bool room = false;
  CK_RV rv = digestRoom(pDigest, pulDigestLen, room);
  if (!room) return rv;
  Sha1Digest& digest = digestOf(*session);
  if (!digest.init() || !digest.update(pData, ulDataLen)) return CKR_FUNCTION_FAILED;
  return digestFinishInto(*session, pDigest);
}

CK_RV digestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  if (!pPart && ulPartLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  return digestOf(*session).update(pPart, ulPartLen) ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

CK_RV digestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  if (!pulDigestLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  bool room = false;
  CK_RV rv = digestRoom(pDigest, pulDigestLen, room);
  if (!room) return rv;
  return digestFinishInto(*session, pDigest);
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return entryPoint("C_DigestInit", [&] { return digestInit(hSession, pMechanism); });
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
               CK_ULONG_PTR pulDigestLen) {
  return entryPoint("C_Digest", [&] { return digestOnce(hSession, pData, ulDataLen, pDigest, pulDigestLen); });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return entryPoint("C_DigestUpdate", [&] { return digestUpdate(hSession, pPart, ulPartLen); });
}

// The trace has always named this call "C_DigestFinale".
CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return entryPoint("C_DigestFinale", [&] { return digestFinal(hSession, pDigest, pulDigestLen); });
}

}  // extern "C"
