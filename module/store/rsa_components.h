// RSA keys made from the big-endian components of a creation template, in
// the module's library context.
#pragma once

#include <cstddef>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "module/store/create_template.h"

namespace zud {

// A public key from the template's modulus and public exponent; null when
// OpenSSL refuses them or memory runs out.
PkeyPtr rsaPublicFromTemplate(const CreateTemplate& entries);

// A private key from the template's eight RSA components; null likewise.
PkeyPtr rsaPrivateFromTemplate(const CreateTemplate& entries);

}  // namespace zud
