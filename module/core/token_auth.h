// The token's PIN as its files hold it.
//
// The PIN is proven with the token's authentication object "tokauth" (an
// RSA private key encrypted under the PIN) or, in a token without one, with
// its private key files. The first login on a writable token with neither
// creates "tokauth" under the PIN given, which thereby becomes the token's
// PIN; it does so under the token's write lock and never over an existing
// file, so of two processes logging in first, one sets the PIN and the
// other is checked against it.
#pragma once

#include <string>

#include "include/cryptoki.h"

namespace zud {

constexpr const char* authenticationObjectName = "tokauth";

// The PIN lengths a token advertises and enforces wherever a PIN is set
// (the first login that creates "tokauth", C_SetPIN). A login with a PIN set
// earlier is proven by the files whatever its length.
constexpr CK_ULONG tokenMinPinLen = 4;
constexpr CK_ULONG tokenMaxPinLen = 8;

// The path of the token's "tokauth".
std::string authPath(const char* directory);

// Opens "tokauth" with `pin`: CKR_OK, CKR_PIN_INCORRECT, or CKR_DEVICE_ERROR
// when the file is there but cannot be read. `absent` tells that there is
// none (the result is then CKR_OK).
CK_RV authCheck(const char* directory, const char* pin, bool& absent);

// Creates "tokauth" under the PIN when no file of that name exists: a new
// 1024-bit RSA key, encrypted. CKR_OK when made; CKR_DEVICE_ERROR when it
// could not be written, or (errno EEXIST) when another writer made one.
CK_RV create_authentication_object(const char* path, const CK_UTF8CHAR* pin, CK_ULONG pinLength);

// The proof of C_Login for `pin` in the token `directory`: "tokauth" when
// the token has one; otherwise the first of its private key files that the
// PIN opens (one that does not open, damaged or under another PIN, leaves
// the proof to the next; none opening is CKR_PIN_INCORRECT); on a writable
// token without private keys, a new "tokauth" under that PIN (a PIN shorter
// than tokenMinPinLen or longer than tokenMaxPinLen is CKR_PIN_LEN_RANGE).
// It reads (and may write) files only, and runs outside the module lock.
CK_RV authProveLogin(const std::string& directory, bool writeProtected, const char* pin);

// Whether `pin` is still the token's PIN, as its files say: it opens
// "tokauth", or, without one, one of the token's private key files, as
// authProveLogin. A token with neither takes any PIN. CKR_OK, CKR_PIN_INCORRECT, or
// CKR_DEVICE_ERROR when a file cannot be read.
CK_RV authPinIsCurrent(const char* directory, const char* pin);

}  // namespace zud
