// The object part of the demo: a certificate and the key pair it was issued
// for, made with OpenSSL, created in the token, found again and read.
#pragma once

#include "include/cryptoki.h"

// Needs a read/write session with the user logged in.
bool demoObjects(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session);
