// The exit codes the store tools give themselves. Any other non-zero exit
// code is the result of the failing store library operation, passed on as it
// came (the library's codes are the KESTRUNE_E_* values of kestrune.h and
// never equal one of these).
#pragma once

namespace wexl::store {

constexpr int exitDone = 0;
constexpr int exitBadCommandLine = 1;   // bad command line, or a required option missing
constexpr int exitFile = 2;             // a file could not be opened, read, created or written whole
constexpr int exitNoMemory = 5;         // no memory for a buffer
constexpr int exitNoCertificate = 9;    // no certificate with the key id
constexpr int exitTokenNotUsable = 13;  // the token cannot be used (WexlGetKeyIdListTok)
constexpr int exitSlotCount = 15;       // the token is not in exactly one slot, or the mechanism is missing
constexpr int exitNoKeyId = 17;         // the certificate id file holds no usable key id

}  // namespace wexl::store
