// The module's own OpenSSL library context.
//
// The module does all its cryptography in a library context of its own with
// the "default" and "legacy" providers loaded (single DES, the cipher of the
// key files, lives in "legacy"). The OpenSSL state of the application that
// hosts the module is never touched.
#pragma once

#include <openssl/types.h>

namespace zud {

// Creates the context and loads its providers, unless it is open already;
// false when that fails. The module opens it at every C_Initialize and
// keeps it until the library is unloaded, not only until C_Finalize:
// OpenSSL keeps per-thread state (the random generators of RSA blinding)
// for each thread that used a context, and a thread that ends after its
// context was freed would run OpenSSL's clean-up on freed memory.
bool osslOpen();

// Frees the context and its providers.
void osslClose();

// The open context (null while the module is not initialised).
OSSL_LIB_CTX* osslLibCtx();

// In a child process after fork(): the context is the parent's (a thread
// of the parent may have held one of its locks at the fork); the child
// forgets it without freeing it and makes its own at C_Initialize.
void osslForgetAfterFork();

}  // namespace zud
