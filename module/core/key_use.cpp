#include "module/core/key_use.h"

#include "module/core/ecdsa_ops.h"
#include "module/core/module_state.h"
#include "module/core/object_attributes.h"

namespace zud {
namespace {

// One attribute read through attribute reading; the value keeps its preset
// when the read fails.
template <class Value>
Value keyAttribute(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey, CK_ATTRIBUTE_TYPE type, Value preset) {
  Value value = preset;
  CK_ATTRIBUTE attribute{type, &value, sizeof value};
  objGetAttributeValue(hSession, hKey, &attribute, 1);
  return value;
}

}  // namespace

bool sesMayUseKeys(const SessionEntry& session) {
  const CK_STATE state = sesState(session);
  if (session.token->userType == CKU_USER) return state == CKS_RO_USER_FUNCTIONS || state == CKS_RW_USER_FUNCTIONS;
  return session.token->userType == CKU_SO && state == CKS_RW_SO_FUNCTIONS;
}

CK_RV sesCheckKeyWriteLogin(const SessionEntry& session) {
  if (!sesMayUseKeys(session)) {
    const CK_STATE state = sesState(session);
    const bool readOnlyUser = session.token->userType == CKU_USER && state == CKS_RO_PUBLIC_SESSION;
    return readOnlyUser ? CKR_SESSION_READ_ONLY : CKR_USER_NOT_LOGGED_IN;
  }
  return sesState(session) == CKS_RO_USER_FUNCTIONS ? CKR_SESSION_READ_ONLY : CKR_OK;
}

bool keyClassIs(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey, CK_OBJECT_CLASS objectClass) {
  return keyAttribute<CK_OBJECT_CLASS>(hSession, hKey, CKA_CLASS, CKO_VENDOR_DEFINED) == objectClass;
}

CK_RV keyOperationInit(CK_SESSION_HANDLE hSession, SessionEntry& session, const CK_MECHANISM& requested,
                       CK_OBJECT_HANDLE hKey, CK_ATTRIBUTE_TYPE usage, unsigned char SessionEntry::*pending,
                       CK_MECHANISM& mechanism, CK_OBJECT_HANDLE& key) {
  mechanism = requested;
  if (requested.pParameter) return CKR_MECHANISM_PARAM_INVALID;
  if (!sesMayUseKeys(session)) return CKR_USER_NOT_LOGGED_IN;
  if (session.*pending) return CKR_OPERATION_ACTIVE;
  if (!getObject(session.token->objects, hKey)) return CKR_OBJECT_HANDLE_INVALID;
  key = hKey;
  const CK_KEY_TYPE keyType = ecdsaMechanism(requested.mechanism) ? CKK_EC : CKK_RSA;
  if (keyAttribute<CK_KEY_TYPE>(hSession, hKey, CKA_KEY_TYPE, CKK_RSA) != keyType) {
    return CKR_KEY_TYPE_INCONSISTENT;
  }
  if (keyAttribute<CK_BBOOL>(hSession, hKey, usage, CK_FALSE) != CK_TRUE) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  return CKR_OK;
}

CK_RV privateKeyOperationInit(CK_SESSION_HANDLE hSession, const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey,
                              CK_ATTRIBUTE_TYPE usage, bool loginFirst, unsigned char SessionEntry::*active,
                              CK_MECHANISM SessionEntry::*mechanism, CK_OBJECT_HANDLE SessionEntry::*key) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pMechanism) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  const bool ecdsa = usage == CKA_SIGN && ecdsaMechanism(pMechanism->mechanism);
  if (pMechanism->mechanism != CKM_RSA_PKCS && pMechanism->mechanism != CKM_RSA_X_509 && !ecdsa) {
    return CKR_MECHANISM_INVALID;
  }
  if (loginFirst && !sesMayUseKeys(*session)) return CKR_USER_NOT_LOGGED_IN;
  if (!keyClassIs(hSession, hKey, CKO_PRIVATE_KEY)) return CKR_KEY_TYPE_INCONSISTENT;
  CK_RV rv = keyOperationInit(hSession, *session, *pMechanism, hKey, usage, active, session->*mechanism,
                              session->*key);
  if (rv != CKR_OK) return rv;
  session->*active = 1;
  return CKR_OK;
}

CK_RV sesOperationKey(CK_SESSION_HANDLE hSession, unsigned char SessionEntry::*active,
                      CK_OBJECT_HANDLE SessionEntry::*key, SessionEntry*& session, PkeyPtr& keyInUse) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  if (!(session->*active)) return CKR_OPERATION_NOT_INITIALIZED;
  ObjectNode* keyObject = getObject(session->token->objects, session->*key);
  if (!keyObject) return CKR_KEY_HANDLE_INVALID;
  EVP_PKEY* cached = sesCachedKey(*session, keyObject->object);
  if (!cached || EVP_PKEY_up_ref(cached) != 1) return CKR_USER_NOT_LOGGED_IN;
  keyInUse.reset(cached);
  return CKR_OK;
}

EVP_PKEY* sesCachedKey(SessionEntry& session, const ObjectRecord& object) {
  EVP_PKEY* key = nullptr;
  if (attrSourcesFor(session, object).privateKey(&key) != CKR_OK) return nullptr;
  return key;
}

}  // namespace zud
