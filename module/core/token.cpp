/*
 * Manages the state a token's sessions share: the PIN buffer, the objects shown to sessions and
 * the decrypted private keys in the cache. tokRelease drops objects, login, PIN and decrypted keys
 * after the last session; tokReset also empties the cache, and tokForgetAfterFork only abandons
 * it.
 */
#include "module/core/token.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <set>
#include <string>

#include "common/ck_names.h"
#include "common/trace.h"
#include "module/store/pin.h"

namespace zud {

bool tokSetPin(Token& token, const CK_UTF8CHAR* pin, CK_ULONG length) {
  // 63 bytes are accepted and 64 refused, so a terminator always remains; a null pin passes only
  // with length 0.
  if (length >= tokPinSize || (!pin && length)) return false;
  // Wiping the whole buffer first leaves no bytes of a longer earlier PIN.
  tokClearPin(token);
  if (length) std::memcpy(token.pin, pin, length);
  return true;
}

const char* tokPin(const Token& token) { return token.pin; }

void tokClearPin(Token& token) { OPENSSL_cleanse(token.pin, sizeof token.pin); }

bool tokUserLoggedIn(const Token& token) { return token.loggedIn && token.userType == CKU_USER; }

void tokShowObjects(Token& token) {
  const std::uint64_t additions = token.store.mainList.additions;
  if (token.shownAt == additions) return;
  // A load failure sets tokNotShown, so the next call retries instead of matching the counter.
  token.shownAt = loadFileObjects(token.store, token.objects) == 0 ? additions : tokNotShown;
}

CK_RV tokPrivateKey(Token& token, const ObjectRecord& record, EVP_PKEY** key) {
  // The cache is consulted before the login check, so an already decrypted key is returned without
  // a login.
  if (CACHE_get_private_key_by_mnemonic(&token.cache, record, key)) return CKR_OK;
  if (!token.loggedIn) return CKR_USER_NOT_LOGGED_IN;
  PinScope pin(tokPin(token));
  const CK_RV rv = CACHE_add_private_key(&token.cache, record, key);
  if (rv == CKR_OK) return rv;
  trace(1, "\tthe private key %s cannot be decrypted with the PIN of the login (%s): CKR_DEVICE_ERROR\n",
        record.mnemonic, ckrName(rv));
  return CKR_DEVICE_ERROR;
}

void tokReloadKeys(Token& token, bool andLoad) {
  unloadPrivateKeyObjects(token.objects);
  unloadPublicKeyObjects(token.objects);
  if (!andLoad) return;
  loadPrivateKeyObjects(token.store, token.objects);
  loadPublicKeyObjects(token.store, token.objects);
}

void tokDropUnreachableKeys(Token& token) {
  std::set<std::string> reachable;
  if (token.loggedIn) {
    for (ObjectNode* node = token.objects.head; node; node = node->next) {
      if (node->object.type == objTypePrivateKey) reachable.insert(node->object.mnemonic);
    }
  }
  CACHE_drop_private_keys(&token.cache, [&](const char* mnemonic) { return reachable.count(mnemonic) != 0; });
}

void tokRelease(Token& token) {
  while (token.objects.head) delObject(token.objects, token.objects.head);
  token.shownAt = tokNotShown;
  token.userType = static_cast<CK_USER_TYPE>(-1);
  // loggedIn is cleared before the keys are dropped, so no key name counts as reachable.
  token.loggedIn = false;
  tokClearPin(token);
  tokDropUnreachableKeys(token);
}

void tokReset(Token& token) {
  tokRelease(token);
  token.sessionCount = 0;
  token.cache = Cache();
}

void tokForgetAfterFork(Token& token) {
  new (&token.cache) Cache;  // the parent's entries are left as they are
  token.sessionCount = 0;
}

}  // namespace zud
