// Exit codes the companion programs share. A failing store library call
// ends a program with the library's own code (KESTRUNE_E_*, 20 to 46).
#pragma once

namespace companion {

constexpr int kDone = 0;
constexpr int kBadCommandLine = 1;   // an unknown option, a value missing, or a required option missing
constexpr int kFileUnreadable = 2;   // an input file cannot be opened or read
constexpr int kNoMemory = 5;
constexpr int kSlotCount = 15;       // the token is not in exactly one slot
constexpr int kNoKeyId = 17;          // the certificate id file holds no key id

}  // namespace companion
