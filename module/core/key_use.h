// What signing and verification share: the login rule, the checks of the
// key an operation is started with, and the cached RSA key of a key object.
#pragma once

#include <openssl/types.h>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "module/core/sessions.h"

namespace zud {

// A user session in a user state, or an SO session in the SO state.
bool sesMayUseKeys(const SessionEntry& session);

// Keys are written (created, generated) in read/write sessions of the user,
// or the SO's: CKR_OK, CKR_SESSION_READ_ONLY or CKR_USER_NOT_LOGGED_IN.
CK_RV sesCheckKeyWriteLogin(const SessionEntry& session);

// True when the object's CKA_CLASS, read as an application reads it, is
// `objectClass`; an unreadable class is no match.
bool keyClassIs(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey, CK_OBJECT_CLASS objectClass);

// The checks of C_SignInit, C_VerifyInit and C_DecryptInit once the key's
// class is right: the mechanism is copied into `mechanism` (a parameter is
// refused), the session must be logged in and have no operation pending
// that `pending` marks (a signature for signing and verification), the key
// must be in the session's list (its handle is then kept in `key`), be an
// RSA key and allow `usage` (CKA_SIGN, CKA_VERIFY or CKA_DECRYPT).
CK_RV keyOperationInit(CK_SESSION_HANDLE hSession, SessionEntry& session, const CK_MECHANISM& requested,
                       CK_OBJECT_HANDLE hKey, CK_ATTRIBUTE_TYPE usage, unsigned char SessionEntry::*pending,
                       CK_MECHANISM& mechanism, CK_OBJECT_HANDLE& key);

// C_SignInit and C_DecryptInit: the module is initialised, the mechanism is
// CKM_RSA_PKCS or CKM_RSA_X_509, the key is a private key, then the checks
// of keyOperationInit with the operation's own flag `active`, which is set
// when all pass; `mechanism` and `key` are the session's fields for it.
// With `loginFirst` a session that is not logged in is refused as such
// before the key is looked at (without a login it sees no private key).
CK_RV privateKeyOperationInit(CK_SESSION_HANDLE hSession, const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey,
                              CK_ATTRIBUTE_TYPE usage, bool loginFirst, unsigned char SessionEntry::*active,
                              CK_MECHANISM SessionEntry::*mechanism, CK_OBJECT_HANDLE SessionEntry::*key);

// The session of a C_Sign, C_Verify or C_Decrypt with its operation's key,
// found in the cache and held in `keyInUse` by a reference of the
// operation's own, so that the key outlives anything the cache or another
// thread does with it while the operation runs outside the module lock:
// CKR_CRYPTOKI_NOT_INITIALIZED,
// CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_NOT_INITIALIZED when the
// session's `active` flag is not set, CKR_KEY_HANDLE_INVALID when the key
// (the session's `key`) has left the session's list, or tokPrivateKey's
// failure: the key is the private key under the object's mnemonic (for a
// public key object, that of its pair, which carries the public part too),
// decrypted at its first use.
CK_RV sesOperationKey(CK_SESSION_HANDLE hSession, unsigned char SessionEntry::*active,
                      CK_OBJECT_HANDLE SessionEntry::*key, SessionEntry*& session, PkeyPtr& keyInUse);

}  // namespace zud
