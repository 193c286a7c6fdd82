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

#include "include/cryptoki.h"
#include "module/store/object_cache.h"
#include "module/store/object_list.h"
#include "module/store/token_loader.h"

namespace zud {

constexpr std::size_t tokPinSize = 64;  // 63 PIN bytes and a terminator

struct Token {
  TokenObjects store;  // tokenIndex (the token directory), mainList, loaded arrays
  // What the token's sessions see: its readable certificates and data
  // objects, and its keys while a user is logged in.
  ObjectList objects;
  // Certificates and keys parsed from this token's files, by kind and name:
  // another token's object of the same name has an entry of its own.
  Cache cache;
  unsigned sessionCount = 0;  // sessions open on the token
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

// The token's readable certificates and data objects that its sessions do
// not see yet join `objects` (at a session's opening: a certificate that
// could not be read before may be readable now).
void tokShowObjects(Token& token);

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
