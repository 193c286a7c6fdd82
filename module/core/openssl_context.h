// The module's own OpenSSL library context.
//
// The module does all its cryptography in a library context of its own with
// the "default" and "legacy" providers loaded (single DES, the cipher of the
// key files, lives in "legacy"). The OpenSSL state of the application that
// hosts the module is never touched.
#pragma once

#include <openssl/types.h>

namespace zud {

// Creates the context and loads its providers; false when that fails.
bool osslOpen();

// Frees the context and its providers.
void osslClose();

// The open context (null while the module is not initialised).
OSSL_LIB_CTX* osslLibCtx();

}  // namespace zud
