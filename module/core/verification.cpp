// Single-part verification of PKCS#1 v1.5 signatures over a SHA-1 hash
// (the data is the 20-byte hash) and of ECDSA signatures (CKM_ECDSA over a
// hash, CKM_ECDSA_SHA1 to CKM_ECDSA_SHA512 over the message): C_VerifyInit
// and C_Verify. The key is the
// cached private key of the public key object's pair, which carries the
// public modulus and exponent, so verification needs a login too.
#include "common/trace.h"
#include "module/core/ecdsa_ops.h"
#include "module/core/entry_guard.h"
#include "module/core/key_use.h"
#include "module/core/mechanism_trace.h"
#include "module/core/module_state.h"

namespace zud {
namespace {

CK_RV verifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  traceMechanismAndKey(pMechanism, hKey);
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pMechanism) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  if (session->verifyActive) return CKR_OPERATION_ACTIVE;
  if (pMechanism->mechanism != CKM_RSA_PKCS && !ecdsaMechanism(pMechanism->mechanism)) return CKR_MECHANISM_INVALID;
  if (!keyClassIs(hSession, hKey, CKO_PUBLIC_KEY)) return CKR_KEY_TYPE_INCONSISTENT;
  // No verification while a signature is pending.
  CK_RV rv = keyOperationInit(hSession, *session, *pMechanism, hKey, CKA_VERIFY, &SessionEntry::signActive,
                              session->verifyMechanism, session->verifyKey);
  if (rv != CKR_OK) return rv;
  session->verifyActive = 1;
  return CKR_OK;
}

CK_RV verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG ulSignatureLen) {
  if (!pData || !pSignature) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  CK_RV rv = sesOperationKey(hSession, &SessionEntry::verifyActive, &SessionEntry::verifyKey, session, key);
  // A key that has left the session ends the verification; one that is not
  // cached leaves it open for after a login.
  if (rv == CKR_KEY_HANDLE_INVALID) session->verifyActive = 0;
  if (rv != CKR_OK) return rv;
  // The verification ends here; the RSA work runs outside the module lock.
  session->verifyActive = 0;
  const CK_MECHANISM_TYPE mechanism = session->verifyMechanism.mechanism;
  if (ecdsaMechanism(mechanism)) {
    const std::uint64_t serial = session->serial;
    const bool valid = ModuleUnlocked().run(
        [&] { return ecdsaVerify(key.get(), mechanism, pData, ulDataLen, pSignature, ulSignatureLen); });
    if (!sesSameSession(hSession, serial)) return CKR_SESSION_CLOSED;
    return valid ? CKR_OK : CKR_SIGNATURE_INVALID;
  }
  // Only a SHA-1 hash and a signature no longer than the modulus can verify;
  // neither length is handed on unchecked.
  if (ulDataLen != Sha1Digest::size || ulSignatureLen > rsaSize(key.get())) return CKR_SIGNATURE_INVALID;
  const std::uint64_t serial = session->serial;
  ModuleUnlocked unlocked;
  const bool valid =
      unlocked.run([&] { return rsaVerifySha1(key.get(), pData, ulDataLen, pSignature, ulSignatureLen); });
  if (!sesSameSession(hSession, serial)) return CKR_SESSION_CLOSED;
  if (!valid) return CKR_SIGNATURE_INVALID;
  trace(1, "\tC_Verify RSA_verify returns %d\n", 1);
  return CKR_OK;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_VerifyInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return verifyInit(hSession, pMechanism, hKey); });
}

CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
               CK_ULONG ulSignatureLen) {
  return entryPoint("C_Verify", std::tie(hSession, pData, ulDataLen, pSignature, ulSignatureLen),
                    [&] { return verify(hSession, pData, ulDataLen, pSignature, ulSignatureLen); });
}

}  // extern "C"
