// Single-part RSA decryption: C_DecryptInit and C_Decrypt with a private
// key that login put into the cache (CKM_RSA_PKCS, CKM_RSA_PKCS_OAEP,
// CKM_RSA_X_509).
//
// The message is decrypted into memory that is wiped afterwards, and the
// trace holds lengths only, never the message. Its length is known once it
// is decrypted: a length answer decrypts, and keeps the operation.
#include <cstring>

#include "common/secret_bytes.h"
#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/operation.h"

namespace zud {
namespace {

CK_RV decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData,
              CK_ULONG_PTR pulDataLen) {
  if (!pEncryptedData || !pulDataLen) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = nullptr;
  PkeyPtr key;
  if (CK_RV rv = opResume(hSession, OpKind::decrypt, OpStep::single, session, &key)) return rv;
  trace(1, "\tthe encrypted data is %lu bytes\n", static_cast<unsigned long>(ulEncryptedDataLen));
  return opRunUnlocked(hSession, *session, [&](Operation& operation) {
    SecretBytes plain(rsaSize(key.get()));
    std::size_t length = 0;
    CK_RV rv = rsaDecrypt(key.get(), operation.padding(), pEncryptedData, ulEncryptedDataLen, plain.bytes().data(),
                          &length);
    if (rv != CKR_OK) return OpResult{rv, false};
    trace(1, "\tthe decrypted data is %lu bytes\n", static_cast<unsigned long>(length));
    if (opAnswerLength(pData, pulDataLen, length, rv)) return OpResult{rv, true};
    if (length) std::memcpy(pData, plain.bytes().data(), length);
    *pulDataLen = length;
    return OpResult{CKR_OK, false};
  });
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return entryPoint("C_DecryptInit", std::tie(hSession, pMechanism, hKey),
                    [&] { return opInit(hSession, OpKind::decrypt, pMechanism, hKey); });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen) {
  return entryPoint("C_Decrypt", std::tie(hSession, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen),
                    [&] { return decrypt(hSession, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen); });
}

}  // extern "C"
