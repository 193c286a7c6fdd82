#include "module/core/login.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/module_state.h"
#include "module/core/object_search.h"
#include "module/core/rsa_ops.h"
#include "module/core/session_slot.h"
#include "module/core/token_auth.h"
#include "module/core/token_sync.h"
#include "module/store/key_pem.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/pin.h"
#include "module/store/secret_text.h"
#include "module/store/store_file.h"

namespace zud {
namespace {

// Key objects leave the sessions' lists at logout and are loaded anew at login.
bool isKeyRecord(const ObjectRecord& record) {
  return record.type == objTypePublicKey || record.type == objTypePrivateKey;
}

bool isKnownType(std::int32_t type) { return type >= objTypeCertificate && type <= objTypeData; }

CK_RV sesCheckLogin(SessionEntry& session, CK_USER_TYPE userType) {
  CK_RV rv = CKR_OK;
  if (userType == CKU_SO) {
    sesForEach([&](SessionEntry& e) {
      if (&e != &session && e.hSession != 0 && e.sessionInfo.state <= CKS_RW_USER_FUNCTIONS) {
        rv = CKR_SESSION_READ_ONLY_EXISTS;
      }
    });
  } else if (userType == CKU_USER) {
    sesForEach([&](SessionEntry& e) {
      if (e.hSession != 0 && e.sessionInfo.state == CKS_RW_SO_FUNCTIONS) rv = CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    });
  } else {
    rv = CKR_USER_TYPE_INVALID;
  }
  return rv;
}

void raiseToUser(SessionEntry& e) {
  if (e.sessionInfo.state == CKS_RO_PUBLIC_SESSION) e.sessionInfo.state = CKS_RO_USER_FUNCTIONS;
  else if (e.sessionInfo.state == CKS_RW_PUBLIC_SESSION) e.sessionInfo.state = CKS_RW_USER_FUNCTIONS;
}

void lowerToPublic(SessionEntry& e) {
  if (e.sessionInfo.state == CKS_RO_USER_FUNCTIONS) e.sessionInfo.state = CKS_RO_PUBLIC_SESSION;
  else if (e.sessionInfo.state == CKS_RW_USER_FUNCTIONS) e.sessionInfo.state = CKS_RW_PUBLIC_SESSION;
}

// A private key of the token, decrypted with the PIN of a login.
struct ReadKey {
  ObjectRecord record;
  PkeyPtr key;
};

// Decrypts every private key file in `records` with `pin`, outside the
// module lock. A key that another process has just removed proves nothing
// and is left out.
CK_RV readPrivateKeys(const std::vector<ObjectRecord>& records, const char* pin, std::vector<ReadKey>& keys) {
  for (const ObjectRecord& record : records) {
    PinScope scope(pin);
    PkeyPtr key;
    if (CK_RV rv = read_private_key(record, key)) {
      if (!fileExists(objectFilePath(record.directory, record.mnemonic, ".key"))) continue;
      return rv;
    }
    keys.push_back(ReadKey{record, std::move(key)});
  }
  return CKR_OK;
}

// Puts the keys a login decrypted into the cache, in place of what it held
// under their names; a key that left the token meanwhile stays out.
CK_RV cacheLoginKeys(const SlotEntry& slot, std::vector<ReadKey>& keys) {
  for (ReadKey& read : keys) {
    if (!getObject(slot.store.mainList, read.record.handle)) continue;
    if (CACHE_get_private_key_by_mnemonic(moduleCache, read.record, nullptr)) {
      CACHE_remove_private_key_by_mnemonic(moduleCache, read.record);
    }
    if (CK_RV rv = CACHE_put_private_key(moduleCache, read.record, std::move(read.key), nullptr)) return rv;
  }
  return CKR_OK;
}

}  // namespace

CK_RV sesInheritLogin(SessionEntry& session, SlotEntry& slot) {
  bool rw = (session.sessionInfo.flags & CKF_RW_SESSION) && !slotTokenWriteProtected(slot);
  session.sessionInfo.state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
  SessionEntry* other = nullptr;
  sesForEach([&](SessionEntry& e) {
    if (!other && &e != &session && e.hSession != 0 && e.slotID == session.slotID) other = &e;
  });
  if (!other) return CKR_OK;
  session.userType = other->userType;
  switch (other->sessionInfo.state) {
    case CKS_RW_SO_FUNCTIONS:
      return CKR_SESSION_READ_WRITE_SO_EXISTS;
    case CKS_RO_USER_FUNCTIONS:
    case CKS_RW_USER_FUNCTIONS:
      raiseToUser(session);
      std::memcpy(session.pin, other->pin, sizeof session.pin);
      loadPrivateKeyObjects(slot.store, session.objects);
      loadPublicKeyObjects(slot.store, session.objects);
      session.loggedIn = 1;
      return CKR_OK;
    default:
      return CKR_OK;
  }
}

CK_RV sesPropagateLogin(SlotEntry& slot, SessionEntry& session) {
  if (session.userType == CKU_SO) {
    session.sessionInfo.state = CKS_RW_SO_FUNCTIONS;
  } else if (session.userType == CKU_USER) {
    raiseToUser(session);
    if (slotTokenWriteProtected(slot)) session.sessionInfo.state = CKS_RO_USER_FUNCTIONS;
  } else {
    return CKR_USER_TYPE_INVALID;
  }
  session.loggedIn = 1;
  sesForEach([&](SessionEntry& e) {
    if (e.hSession == 0 || e.slotID != session.slotID) return;
    if (&e != &session) std::memcpy(e.pin, session.pin, sizeof e.pin);
    e.loggedIn = 1;
    e.userType = session.userType;
    // A session never holds a key twice, whatever it held before.
    findStepPast(e, isKeyRecord);
    unloadPrivateKeyObjects(e.objects);
    unloadPublicKeyObjects(e.objects);
    loadPrivateKeyObjects(slot.store, e.objects);
    loadPublicKeyObjects(slot.store, e.objects);
    raiseToUser(e);
  });
  return CKR_OK;
}

CK_RV sesLogout(SlotEntry& slot, SessionEntry& session) {
  if (session.userType == CKU_SO) {
    if (session.sessionInfo.state != CKS_RW_SO_FUNCTIONS) return CKR_USER_NOT_LOGGED_IN;
    session.sessionInfo.state = CKS_RW_PUBLIC_SESSION;
  } else if (session.userType == CKU_USER) {
    lowerToPublic(session);
  }
  session.loggedIn = 0;
  sesClearPin(session);
  sesForEach([&](SessionEntry& e) {
    if (e.hSession == 0 || e.slotID != session.slotID) return;
    findStepPast(e, isKeyRecord);
    unloadPublicKeyObjects(e.objects);
    unloadPrivateKeyObjects(e.objects);
    lowerToPublic(e);
    e.loggedIn = 0;
    sesClearPin(e);
  });
  (void)slot;
  sesDropUnreachableKeys();
  return CKR_OK;
}

void sesDropUnreachableKeys() {
  std::set<std::string> reachable;
  sesForEach([&](SessionEntry& e) {
    if (e.hSession == 0 || !e.loggedIn) return;
    for (ObjectNode* node = e.objects.head; node; node = node->next) {
      if (node->object.type == objTypePrivateKey) reachable.insert(node->object.mnemonic);
    }
  });
  CACHE_drop_private_keys(moduleCache, [&](const char* mnemonic) { return reachable.count(mnemonic) != 0; });
}

CK_RV pinCheckBytes(const CK_UTF8CHAR* pin, CK_ULONG length) {
  // Key files are encrypted under the PIN up to its first zero byte: a PIN
  // holding one would stand for a shorter one.
  return length && std::memchr(pin, 0, length) ? CKR_PIN_INVALID : CKR_OK;
}

CK_RV loginUser(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  trace(1, "\tC_Login for session %ld on slot %ld\n", static_cast<long>(hSession), static_cast<long>(slot->slotID));
  if (CK_RV rv = sesCheckLogin(*session, userType)) return rv;
  if (!pPin && ulPinLen) return CKR_ARGUMENTS_BAD;
  if (ulPinLen >= sesPinSize) return CKR_PIN_LEN_RANGE;  // never copied past the session's field
  if (CK_RV rv = pinCheckBytes(pPin, ulPinLen)) return rv;

  const std::uint64_t serial = session->serial;
  slotSyncToken(*slot);
  if (!(session = sesSameSession(hSession, serial))) return CKR_SESSION_CLOSED;
  // What the proof needs is taken out of the tables; the files are read
  // and decrypted without the module lock, so that the other sessions go on
  // meanwhile.
  const std::string directory = slot->store.tokenIndex.directory;
  const bool writeProtected = slotTokenWriteProtected(*slot);
  const bool wasLoggedIn = session->loggedIn != 0;
  std::vector<ObjectRecord> privateKeys;
  for (ObjectNode* node = slot->store.mainList.head; node; node = node->next) {
    if (!isKnownType(node->object.type)) return CKR_GENERAL_ERROR;
    if (node->object.type == objTypePrivateKey) privateKeys.push_back(node->object);
  }
  SecretText pin;
  if (ulPinLen) pin.text.assign(reinterpret_cast<const char*>(pPin), ulPinLen);
  std::vector<ReadKey> keys;
  ModuleUnlocked unlocked;
  const CK_RV proof = unlocked.run([&] {
    CK_RV rv = authProveLogin(directory, writeProtected, pin.text.c_str());
    if (rv != CKR_OK || wasLoggedIn) return rv;
    return readPrivateKeys(privateKeys, pin.text.c_str(), keys);
  });
  if (!(session = sesSameSession(hSession, serial))) return CKR_SESSION_CLOSED;
  if (proof != CKR_OK) return proof;
  if (session->loggedIn) {
    trace(1, "\n\nC_Login user already logged\n\n");
    return CKR_USER_ALREADY_LOGGED_IN;
  }
  // Another session may have logged in while the files were read.
  if (CK_RV rv = sesCheckLogin(*session, userType)) return rv;
  trace(1, "\tuser pin is %s len is %ld\n", "****", static_cast<long>(ulPinLen));
  if (CK_RV rv = cacheLoginKeys(*slot, keys)) return rv;
  sesSetPin(*session, pPin, ulPinLen);
  session->userType = userType;
  CK_RV rv = sesPropagateLogin(*slot, *session);
  if (rv != CKR_OK) sesClearPin(*session);
  return rv;
}

CK_RV sesCheckPinCurrent(SlotEntry& slot, SessionEntry& session) {
  CK_RV rv = authPinIsCurrent(slot.store.tokenIndex.directory, sesPin(session));
  if (rv != CKR_PIN_INCORRECT) return rv;
  // Another process changed the PIN since this login: a key written now
  // would be under a PIN the token no longer has. The login is over.
  trace(1, "\tthe PIN of the token has changed since the login: log in again\n");
  sesLogout(slot, session);
  return CKR_USER_NOT_LOGGED_IN;
}

CK_RV logoutUser(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  if (!session->loggedIn) return CKR_USER_NOT_LOGGED_IN;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  sesLogout(*slot, *session);
  return CKR_OK;
}

}  // namespace zud
