// The environment of the C_ fuzzer: both modules loaded as applications
// load them, a ZUDP11PATH of its own, and one token that every input starts
// from (restored file by file).
#pragma once

#include <string>

#include "include/cryptoki.h"

namespace zudfuzz {

extern CK_FUNCTION_LIST_PTR direct;       // zudP11
extern CK_FUNCTION_LIST_PTR multiplexer;  // zudVP11 over the same zudP11

// Loads both modules and makes the token: a PIN of "1234", a 512-bit key
// pair and a data object. Once per process.
void setUp();

// Puts the token's files back as setUp left them.
void restoreToken();

}  // namespace zudfuzz
