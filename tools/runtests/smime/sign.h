// Signing: a CMS SignedData (SHA-256, signed attributes, the signer's
// certificate included) made with the token key of the certificate id file.
#pragma once

#include "tools/runtests/smime/smime_options.h"

namespace smime {

// An exit code: 0 when the signature was written to -out.
int signContent(const SmimeOptions& options);

}  // namespace smime
