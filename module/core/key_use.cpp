/*
 * Decides whether keys may be used, and which error a key write gets, from the session's state and
 * the token's user type; sesCheckKeyWriteLogin builds on sesMayUseKeys.
 */
#include "module/core/key_use.h"

namespace zud {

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
  // A user in a read-only user session may use keys but not write them.
  return sesState(session) == CKS_RO_USER_FUNCTIONS ? CKR_SESSION_READ_ONLY : CKR_OK;
}

}  // namespace zud
