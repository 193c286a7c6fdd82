#include "module/core/token.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <set>
#include <string>

namespace zud {

bool tokSetPin(Token& token, const CK_UTF8CHAR* pin, CK_ULONG length) {
  if (length >= tokPinSize || (!pin && length)) return false;
  tokClearPin(token);
  if (length) std::memcpy(token.pin, pin, length);
  return true;
}

const char* tokPin(const Token& token) { return token.pin; }

void tokClearPin(Token& token) { OPENSSL_cleanse(token.pin, sizeof token.pin); }

bool tokUserLoggedIn(const Token& token) { return token.loggedIn && token.userType == CKU_USER; }

void tokShowObjects(Token& token) {
  loadCertificateObjects(&token.cache, token.store, token.objects);
  loadDataObjects(token.store, token.objects);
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
  token.userType = static_cast<CK_USER_TYPE>(-1);
  token.loggedIn = false;
  tokClearPin(token);
  tokDropUnreachableKeys(token);
}

void tokReset(Token& token) {
  tokRelease(token);
  token.sessionCount = 0;
  token.cache.entries.clear();
}

void tokForgetAfterFork(Token& token) {
  new (&token.cache) Cache;  // the parent's entries are left as they are
  token.sessionCount = 0;
}

}  // namespace zud
