// What every cryptographic operation shares, from C_*Init to the call that
// ends it: the checks of session, mechanism, parameters and key, made once
// at the start; the key a call works with; the length convention of the
// outputs; and the ending rules.
//
// Ending rules: a call that reaches the operation ends it, except an update
// that succeeds and a length answer (a null output buffer gives the length
// needed, a buffer that is too small gives CKR_BUFFER_TOO_SMALL and the
// length); a key that has left the session (CKR_KEY_HANDLE_INVALID) or is
// no longer cached (CKR_USER_NOT_LOGGED_IN) ends it like any other failure.
// Calls refused before the operation is looked at (bad arguments, an
// unknown session) leave it as it was.
#pragma once

#include <cstdint>

#include "module/core/entry_guard.h"
#include "module/core/operation_state.h"
#include "module/core/sessions.h"

namespace zud {

// The trace lines of an operation's start: the mechanism's type and
// parameter (when a mechanism is given), then the key handle.
void traceMechanismAndKey(const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey);

// C_EncryptInit, C_DecryptInit, C_SignInit, C_VerifyInit and C_DigestInit:
// traces the mechanism, checks in this order the module
// (CKR_CRYPTOKI_NOT_INITIALIZED), the mechanism pointer (CKR_ARGUMENTS_BAD),
// the session (CKR_SESSION_HANDLE_INVALID), that no operation is in progress
// (CKR_OPERATION_ACTIVE), the mechanism (CKR_MECHANISM_INVALID when the
// module does not offer it for `kind`) and its parameters
// (CKR_MECHANISM_PARAM_INVALID); for key operations then the login
// (CKR_USER_NOT_LOGGED_IN), the key handle (CKR_KEY_HANDLE_INVALID), its
// class and type (CKR_KEY_TYPE_INCONSISTENT), its usage flag
// (CKR_KEY_FUNCTION_NOT_PERMITTED), its size (CKR_KEY_SIZE_RANGE) and a PSS
// salt that fits it (CKR_MECHANISM_PARAM_INVALID). All passed, the session
// holds the operation.
CK_RV opInit(CK_SESSION_HANDLE hSession, OpKind kind, const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey);

// Starts a digest of `mechanism` in a session without an operation, as
// C_Digest does without a C_DigestInit.
CK_RV opStartDigest(SessionEntry& session, CK_MECHANISM_TYPE mechanism);

enum class OpStep { single, update, final };

// The session of a call that continues (`update`) or ends the operation of
// `kind`: CKR_CRYPTOKI_NOT_INITIALIZED, CKR_SESSION_HANDLE_INVALID,
// CKR_OPERATION_NOT_INITIALIZED when the session has no such operation,
// CKR_OPERATION_ACTIVE while another call works on it. The operation then
// ends with CKR_OPERATION_ACTIVE for a single-part call after an update,
// CKR_FUNCTION_NOT_SUPPORTED for an update or final step of a single-part
// mechanism, and, when `key` is given, with the failure of opKey; else
// `key` holds the operation's key with a reference of its own, which
// outlives anything the cache or another thread does while the work runs
// outside the module lock.
CK_RV opResume(CK_SESSION_HANDLE hSession, OpKind kind, OpStep step, SessionEntry*& session, PkeyPtr* key);

// The length convention for an output of `needed` bytes: true when the call
// is answered without work (a null buffer: CKR_OK; a short one:
// CKR_BUFFER_TOO_SMALL), with the length set and `rv` the answer.
bool opAnswerLength(const CK_BYTE* out, CK_ULONG_PTR outLength, std::size_t needed, CK_RV& rv);

// Ends the session's operation.
void opEnd(SessionEntry& session);

// C_SignUpdate, C_VerifyUpdate and C_DigestUpdate: adds the part to the
// running digest of the session's operation of `kind`. The trace shows the
// part's length and at most its first 64 bytes.
CK_RV opUpdate(CK_SESSION_HANDLE hSession, OpKind kind, const CK_BYTE* pPart, CK_ULONG ulPartLen);

// The bytes a signature is made or checked over: the data itself, or for a
// hash-and-sign mechanism the digest of the data (`single`) or of what the
// updates added, written into `hash` (EVP_MAX_MD_SIZE bytes). False when
// the digest fails.
bool opSignedBytes(Operation& operation, bool single, const CK_BYTE* data, CK_ULONG length, unsigned char* hash,
                   const unsigned char*& bytes, std::size_t& bytesLength);

// What the work of a call answers, and whether the operation goes on.
struct OpResult {
  CK_RV rv;
  bool keep;
};

// Runs `work(Operation&)` outside the module lock on the session's
// operation, taken out of the session meanwhile (which answers
// CKR_OPERATION_ACTIVE to other calls on it). Afterwards the operation goes
// back into the session when the work keeps it, and ends otherwise; a
// session closed meanwhile gives CKR_SESSION_CLOSED.
template <class Work>
CK_RV opRunUnlocked(CK_SESSION_HANDLE hSession, SessionEntry& session, Work&& work) {
  Operation operation = std::move(session.operation);
  session.operation = Operation{};
  session.operation.kind = operation.kind;
  session.operation.busy = true;
  const std::uint64_t serial = session.serial;
  const OpResult result = ModuleUnlocked().run([&] { return work(operation); });
  SessionEntry* again = sesSameSession(hSession, serial);
  if (!again) return CKR_SESSION_CLOSED;
  again->operation = result.keep ? std::move(operation) : Operation{};
  return result.rv;
}

}  // namespace zud
