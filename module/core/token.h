// A token in memory: one per slot, the state that all sessions of the slot
// share.
//
// The token owns its index and object lists, the objects its sessions see,
// the certificates and keys parsed from its files, and the login: the user
// type, whether it is logged in, and the PIN. A session refers to its token
// and keeps only what is its own (read-write flag, search, operation), so a
// login, a logout, a PIN change or a reload changes the token alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/cryptoki.h"
#include "module/store/object_cache.h"
#include "module/store/object_list.h"
#include "module/store/token_loader.h"

namespace zud {

constexpr std::size_t tokPinSize = 64;  // 63 PIN bytes and a terminator
constexpr std::uint64_t tokNotShown = ~std::uint64_t{0};

struct Token {
  TokenObjects store;  // tokenIndex (the token directory), mainList, loaded arrays
  // What the token's sessions see: its readable certificates and data
  // objects, and its keys while a user is logged in.
  ObjectList objects;
  // Certificates and keys parsed from this token's files, by kind and name:
  // another token's object of the same name has an entry of its own.
  Cache cache;
  unsigned sessionCount = 0;  // sessions open on the token
  // mainList.additions when `objects` last came to show every certificate
  // and data object of mainList; tokShowObjects has nothing to do while
  // it is the same. tokNotShown when a file was missing, or after a release.
  std::uint64_t shownAt = tokNotShown;
  // The user type of the last login, kept after a logout while sessions
  // stay open; -1 once the last session closed.
  CK_USER_TYPE userType = static_cast<CK_USER_TYPE>(-1);
  bool loggedIn = false;
  char pin[tokPinSize] = {};
};

// Copies `length` PIN bytes into the token and terminates them; false
// (nothing changed) when they do not fit.
bool tokSetPin(Token& token, const CK_UTF8CHAR* pin, CK_ULONG length);
const char* tokPin(const Token& token);
void tokClearPin(Token& token);

// Logged in as the normal user (not as the SO).
bool tokUserLoggedIn(const Token& token);

// The token's certificates and data objects whose file is there and that
// its sessions do not see yet join `objects` (at a session's opening: a
// file that was missing before may be there now). Constant time when
// nothing joined mainList since every object was shown.
void tokShowObjects(Token& token);

// The private key of `record`, decrypted with the PIN of the token's login
// at its first use and kept in the cache: CKR_OK, CKR_USER_NOT_LOGGED_IN
// without a login, or CKR_DEVICE_ERROR (logged) when its file cannot be
// read or decrypted, which fails the operation that needs the key alone.
CK_RV tokPrivateKey(Token& token, const ObjectRecord& record, EVP_PKEY** key);

// The keys leave `objects` (the caller has stepped the sessions' searches
// past them), and, with `andLoad`, every key of mainList joins it again.
void tokReloadKeys(Token& token, bool andLoad);

// Frees the decrypted private keys that the token's sessions cannot reach:
// all of them while no user is logged in.
void tokDropUnreachableKeys(Token& token);

// After its last session closed: nothing shown, nobody logged in, no
// decrypted private key kept.
void tokRelease(Token& token);

// From C_Initialize and C_Finalize: no objects, no login, an empty cache.
void tokReset(Token& token);

// In a child process after fork(): the parent's parsed objects are dropped
// without being freed (freeing them could wait on an OpenSSL lock that a
// thread of the parent held).
void tokForgetAfterFork(Token& token);

}  // namespace zud
