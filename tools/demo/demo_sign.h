// The signing part of the demo.
#pragma once

#include <string>

#include "include/cryptoki.h"

// Generates a 2048-bit RSA pair in the logged-in session's token, digests a
// message with SHA-1 and signs the digest, and writes for OpenSSL to check,
// into `directory`: "message", "message.sha1", "message.sig" and
// "public.cnf" (the public key as an `openssl asn1parse -genconf` text).
bool demoSign(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const std::string& directory);
