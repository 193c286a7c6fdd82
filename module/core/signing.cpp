// Single-part signing: C_SignInit and C_Sign with CKM_RSA_PKCS or
// CKM_RSA_X_509 (RSA keys) or CKM_ECDSA and CKM_ECDSA_SHA1 to
// CKM_ECDSA_SHA512 (EC keys), with the private key that login put into the
// cache.
//
// 20 bytes that are not a DigestInfo are signed as a SHA-1 hash whatever the
// mechanism. C_Sign with a null signature buffer asks for the signature's
// length and leaves the operation active, as does a buffer that is too
// small (which also answers the length needed), so the caller can come back
// with the right one.
#include "common/trace.h"
#include "module/core/ecdsa_ops.h"
#include "module/core/entry_guard.h"
#include "module/core/key_use.h"
#include "module/core/module_state.h"

namespace zud {
namespace {

CK_RV signInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return privateKeyOperationInit(hSession, pMechanism, hKey, CKA_SIGN, false, &SessionEntry::signActive,
                                 &SessionEntry::signMechanism, &SessionEntry::signKey);
}

CK_RV sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
           CK_ULONG_PTR pulSignatureLen) {
  if (!pData || !pulSignatureLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  if (CK_RV rv = sesOperationKey(hSession, &SessionEntry::signActive, &SessionEntry::signKey, session, key)) {
    return rv;
  }
  const CK_MECHANISM_TYPE mechanism = session->signMechanism.mechanism;
  const bool ecdsa = ecdsaMechanism(mechanism);
  const std::size_t size = ecdsa ? ecdsaSize(key.get()) : rsaSize(key.get());
  if (!pSignature) {
    *pulSignatureLen = size;
    return CKR_OK;
  }
  if (*pulSignatureLen < size) {
    *pulSignatureLen = size;
    return CKR_BUFFER_TOO_SMALL;
  }
  // From here the operation ends, whatever its outcome. The RSA work runs
  // outside the module lock, on the operation's own reference to the key.
  session->signActive = 0;
  const std::uint64_t serial = session->serial;
  std::size_t length = 0;
  ModuleUnlocked unlocked;
  CK_RV rv = unlocked.run([&] {
    CK_RV result = ecdsa ? ecdsaSign(key.get(), mechanism, pData, ulDataLen, pSignature, &length)
                         : rsaSign(key.get(), mechanism, pData, ulDataLen, pSignature, &length);
    if (result == CKR_OK) {
      traceDump(pData, static_cast<long>(ulDataLen), 1);
      traceDump(pSignature, static_cast<long>(length), 1);
    }
    return result;
  });
  if (!sesSameSession(hSession, serial)) return CKR_SESSION_CLOSED;
  if (rv != CKR_OK) return rv;
  *pulSignatureLen = length;
  return CKR_OK;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_SignInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return signInit(hSession, pMechanism, hKey); });
}

CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG_PTR pulSignatureLen) {
  return entryPoint("C_Sign", std::tie(hSession, pData, ulDataLen, pSignature, pulSignatureLen),
                    [&] { return sign(hSession, pData, ulDataLen, pSignature, pulSignatureLen); });
}

}  // extern "C"
