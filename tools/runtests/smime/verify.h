// Verification: checks the signature and, without -noverify, the signer's
// chain against the system's trusted certificates; writes the content with -out.
#pragma once

#include "tools/runtests/smime/smime_options.h"

namespace smime {

// An exit code: 0 when the signature verifies.
int verifySignature(const SmimeOptions& options);

}  // namespace smime
