// Single-part RSA decryption: C_DecryptInit and C_Decrypt with CKM_RSA_PKCS
// or CKM_RSA_X_509, with the private key that login put into the cache.
//
// The length convention of the standard: a null output buffer asks for the
// length of the message, and a buffer that is too small gives
// CKR_BUFFER_TOO_SMALL with that length; both leave the operation active.
// The message is decrypted into memory that is wiped afterwards, and the
// trace holds lengths only, never the message.
#include <cstring>

#include "common/secret_bytes.h"
#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/key_use.h"
#include "module/core/mechanism_trace.h"

namespace zud {
namespace {

CK_RV decryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  traceMechanismAndKey(pMechanism, hKey);
  // Without a login the session sees no private key: it is told so, rather
  // than that the handle names no key.
  return privateKeyOperationInit(hSession, pMechanism, hKey, CKA_DECRYPT, true, &SessionEntry::decryptActive,
                                 &SessionEntry::decryptMechanism, &SessionEntry::decryptKey);
}

CK_RV decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData,
              CK_ULONG_PTR pulDataLen) {
  if (!pEncryptedData || !pulDataLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  if (CK_RV rv = sesOperationKey(hSession, &SessionEntry::decryptActive, &SessionEntry::decryptKey, session, key)) {
    return rv;
  }
  trace(1, "\tthe encrypted data is %lu bytes\n", static_cast<unsigned long>(ulEncryptedDataLen));
  // The RSA work runs outside the module lock, on the operation's own
  // reference to the key; the session is looked up again afterwards.
  const CK_MECHANISM_TYPE mechanism = session->decryptMechanism.mechanism;
  const std::uint64_t serial = session->serial;
  SecretBytes plain(rsaSize(key.get()));
  std::size_t length = 0;
  CK_RV rv = ModuleUnlocked().run([&] {
    return rsaDecrypt(key.get(), mechanism, pEncryptedData, ulEncryptedDataLen, plain.bytes().data(), &length);
  });
  session = sesSameSession(hSession, serial);
  if (!session) return CKR_SESSION_CLOSED;
  if (rv != CKR_OK) {
    session->decryptActive = 0;
    return rv;
  }
  trace(1, "\tthe decrypted data is %lu bytes\n", static_cast<unsigned long>(length));
  if (!pData) {
    *pulDataLen = length;
    return CKR_OK;
  }
  if (*pulDataLen < length) {
    *pulDataLen = length;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (length) std::memcpy(pData, plain.bytes().data(), length);
  *pulDataLen = length;
  session->decryptActive = 0;
  return CKR_OK;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_DecryptInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return decryptInit(hSession, pMechanism, hKey); });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen) {
  return entryPoint("C_Decrypt", std::tie(hSession, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen),
                    [&] { return decrypt(hSession, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen); });
}

}  // extern "C"
