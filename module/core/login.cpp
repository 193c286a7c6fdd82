#include "module/core/login.h"

#include <cstring>
#include <string>

#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/module_state.h"
#include "module/core/object_search.h"
#include "module/core/rsa_ops.h"
#include "module/core/session_slot.h"
#include "module/core/token_auth.h"
#include "module/core/token_sync.h"
#include "module/store/secret_text.h"

namespace zud {
namespace {

// Key objects leave the token's `objects` at logout and are loaded anew at
// login.
bool isKeyRecord(const ObjectRecord& record) {
  return record.type == objTypePublicKey || record.type == objTypePrivateKey;
}

bool isKnownType(std::int32_t type) { return type >= objTypeCertificate && type <= objTypeData; }

CK_RV sesCheckLogin(SessionEntry& session, CK_USER_TYPE userType) {
  CK_RV rv = CKR_OK;
  if (userType == CKU_SO) {
    sesForEachOpen([&](SessionEntry& e) {
      if (&e != &session && sesState(e) <= CKS_RW_USER_FUNCTIONS) rv = CKR_SESSION_READ_ONLY_EXISTS;
    });
  } else if (userType == CKU_USER) {
    sesForEachOpen([&](SessionEntry& e) {
      if (sesState(e) == CKS_RW_SO_FUNCTIONS) rv = CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    });
  } else {
    rv = CKR_USER_TYPE_INVALID;
  }
  return rv;
}

// The token is logged in as `userType`, whose PIN it holds: all its
// sessions see its keys now.
CK_RV tokLogin(Token& token, SessionEntry& session, CK_USER_TYPE userType, bool writeProtected) {
  if (userType != CKU_SO && userType != CKU_USER) return CKR_USER_TYPE_INVALID;
  // The session that logs the user in on a write-protected token is
  // read-only, whatever it was opened as.
  if (userType == CKU_USER && writeProtected) session.readWrite = false;
  token.userType = userType;
  token.loggedIn = true;
  // A session never sees a key twice, whatever the token showed before.
  findStepPastInToken(token, isKeyRecord);
  tokReloadKeys(token, true);
  return CKR_OK;
}

}  // namespace

void sesLogout(SessionEntry& session) {
  Token& token = *session.token;
  // The SO's session (the token's only one) stays read-write after the
  // logout, as it was while logged in.
  if (token.userType == CKU_SO) session.readWrite = true;
  token.loggedIn = false;
  tokClearPin(token);
  findStepPastInToken(token, isKeyRecord);
  tokReloadKeys(token, false);
  tokDropUnreachableKeys(token);
}

CK_RV pinCheckBytes(const CK_UTF8CHAR* pin, CK_ULONG length) {
  // Key files are encrypted under the PIN up to its first zero byte: a PIN
  // holding one would stand for a shorter one.
  return length && std::memchr(pin, 0, length) ? CKR_PIN_INVALID : CKR_OK;
}

CK_RV sesLoginInlock(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  trace(1, "\tC_Login for session %ld on slot %ld\n", static_cast<long>(hSession), static_cast<long>(slot->slotID));
  if (CK_RV rv = sesCheckLogin(*session, userType)) return rv;
  if (!pPin && ulPinLen) return CKR_ARGUMENTS_BAD;
  if (ulPinLen >= tokPinSize) return CKR_PIN_LEN_RANGE;  // never copied past the token's field
  if (CK_RV rv = pinCheckBytes(pPin, ulPinLen)) return rv;

  const std::uint64_t serial = session->serial;
  slotSyncToken(*slot);
  if (!(session = sesSameSession(hSession, serial))) return CKR_SESSION_CLOSED;
  // What the proof needs is taken out of the tables; "tokauth" (or, in a
  // token without one, a key file) is read and decrypted without the module
  // lock, so that the other sessions go on meanwhile. The private keys are
  // decrypted at their first use (tokPrivateKey), not here.
  const std::string directory = slot->token.store.tokenIndex.directory;
  const bool writeProtected = slotTokenWriteProtected(*slot);
  for (ObjectNode* node = slot->token.store.mainList.head; node; node = node->next) {
    if (!isKnownType(node->object.type)) return CKR_GENERAL_ERROR;
  }
  SecretText pin;
  if (ulPinLen) pin.text.assign(reinterpret_cast<const char*>(pPin), ulPinLen);
  ModuleUnlocked unlocked;
  const CK_RV proof =
      unlocked.run([&] { return authProveLogin(directory, writeProtected, pin.text.c_str()); });
  if (!(session = sesSameSession(hSession, serial))) return CKR_SESSION_CLOSED;
  if (proof != CKR_OK) return proof;
  Token& token = slot->token;
  if (token.loggedIn) {
    trace(1, "\n\nC_Login user already logged\n\n");
    return CKR_USER_ALREADY_LOGGED_IN;
  }
  // Another session may have logged in while the files were read.
  if (CK_RV rv = sesCheckLogin(*session, userType)) return rv;
  trace(1, "\tuser pin is %s len is %ld\n", "****", static_cast<long>(ulPinLen));
  tokSetPin(token, pPin, ulPinLen);
  CK_RV rv = tokLogin(token, *session, userType, slotTokenWriteProtected(*slot));
  if (rv != CKR_OK) tokClearPin(token);
  return rv;
}

CK_RV sesCheckPinCurrent(SlotEntry& slot, SessionEntry& session) {
  CK_RV rv = authPinIsCurrent(slot.token.store.tokenIndex.directory, sesPin(session));
  if (rv != CKR_PIN_INCORRECT) return rv;
  // Another process changed the PIN since this login: a key written now
  // would be under a PIN the token no longer has. The login is over.
  trace(1, "\tthe PIN of the token has changed since the login: log in again\n");
  sesLogout(session);
  return CKR_USER_NOT_LOGGED_IN;
}

CK_RV sesLogoutInlock(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  if (!session->token->loggedIn) return CKR_USER_NOT_LOGGED_IN;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  sesLogout(*session);
  return CKR_OK;
}

}  // namespace zud
