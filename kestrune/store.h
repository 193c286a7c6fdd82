// The open store: the loaded module, its function list, the library's
// OpenSSL context and the sessions the library opened.
#pragma once

#include "include/cryptoki.h"
#include "include/kestrune.h"

// An open session on one token, with the token's record (its slot id, and
// the text the certificate lists point at).
struct TokenSession {
  CK_SESSION_HANDLE handle = 0;
  TokenRecord record{};
};

namespace kestrune {

// Loads the module at `path`, initialises it and opens the OpenSSL
// context. An open store is closed first.
int storeStart(const char* path);
// Closes the library's sessions, finalises and unloads the module.
void storeStop();

// The module's function list; null while the store is closed.
CK_FUNCTION_LIST_PTR kesP11();

// Registers a session the module opened; the store owns the record.
TokenSession* sessionAdd(CK_SESSION_HANDLE handle, const TokenRecord& record);
// Closes the session in the module and forgets it.
void sessionClose(TokenSession* session);
// True for a session of the open store (not closed since).
bool sessionKnown(const TokenSession* session);

}  // namespace kestrune
