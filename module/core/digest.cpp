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

// Runs `work` on the session's running digest outside the module lock: the
// context is taken out of the session (made at its first digest), and put
// back afterwards unless another thread closed the session meanwhile
// (CKR_SESSION_CLOSED). Another digest call on the session while it is out
// gets CKR_OPERATION_ACTIVE.
template <class Work>
CK_RV digestOutsideLock(CK_SESSION_HANDLE hSession, SessionEntry& session, Work&& work) {
  if (session.digestBusy) return CKR_OPERATION_ACTIVE;
  std::unique_ptr<Sha1Digest> digest = std::move(session.digestContext);
  if (!digest) digest = std::make_unique<Sha1Digest>();
  session.digestBusy = true;
  const std::uint64_t serial = session.serial;
  ModuleUnlocked unlocked;
  const CK_RV rv = unlocked.run([&] { return work(*digest); });
  SessionEntry* again = sesSameSession(hSession, serial);
  if (!again) return CKR_SESSION_CLOSED;
  again->digestContext = std::move(digest);
  again->digestBusy = false;
  return rv;
}

// Finishes the digest into the caller's buffer.
CK_RV digestFinishInto(Sha1Digest& digest, CK_BYTE_PTR pDigest) {
  unsigned char value[Sha1Digest::size];
  if (!digest.final(value)) return CKR_OPERATION_NOT_INITIALIZED;
  std::memcpy(pDigest, value, Sha1Digest::size);
  return CKR_OK;
}

CK_RV digestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  if (!pMechanism) return CKR_ARGUMENTS_BAD;
  trace(1, "mechanism is %ld", static_cast<long>(pMechanism->mechanism));
  if (pMechanism->mechanism != CKM_SHA_1) return CKR_MECHANISM_INVALID;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  return digestOutsideLock(hSession, *session,
                           [](Sha1Digest& digest) { return digest.init() ? CKR_OK : CKR_FUNCTION_FAILED; });
}

CK_RV digestOnce(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                 CK_ULONG_PTR pulDigestLen) {
  if (!pulDigestLen || (!pData && ulDataLen)) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  bool room = false;
  CK_RV rv = digestRoom(pDigest, pulDigestLen, room);
  if (!room) return rv;
  return digestOutsideLock(hSession, *session, [&](Sha1Digest& digest) {
    if (!digest.init() || !digest.update(pData, ulDataLen)) return CKR_FUNCTION_FAILED;
    return digestFinishInto(digest, pDigest);
  });
}

CK_RV digestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  if (!pPart && ulPartLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  return digestOutsideLock(hSession, *session, [&](Sha1Digest& digest) {
    return digest.update(pPart, ulPartLen) ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
  });
}

CK_RV digestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  if (!pulDigestLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  bool room = false;
  CK_RV rv = digestRoom(pDigest, pulDigestLen, room);
  if (!room) return rv;
  return digestOutsideLock(hSession, *session,
                           [&](Sha1Digest& digest) { return digestFinishInto(digest, pDigest); });
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return entryPoint("C_DigestInit", std::tie(hSession, pMechanism), [&] { return digestInit(hSession, pMechanism); });
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
               CK_ULONG_PTR pulDigestLen) {
  return entryPoint("C_Digest", std::tie(hSession, pData, ulDataLen, pDigest, pulDigestLen),
                    [&] { return digestOnce(hSession, pData, ulDataLen, pDigest, pulDigestLen); });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return entryPoint("C_DigestUpdate", std::tie(hSession, pPart, ulPartLen),
                    [&] { return digestUpdate(hSession, pPart, ulPartLen); });
}

// The trace has always named this call "C_DigestFinale".
CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return entryPoint("C_DigestFinale", std::tie(hSession, pDigest, pulDigestLen),
                    [&] { return digestFinal(hSession, pDigest, pulDigestLen); });
}

}  // extern "C"
