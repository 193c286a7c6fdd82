// Certificate objects of a token: reading their DER and storing new ones.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "include/kestrune.h"
#include "kestrune/buffers.h"
#include "kestrune/store.h"

namespace kestrune {

// The DER of a certificate object (its CKA_VALUE); a result code.
int certRead(const Certificate& certificate, Bytes& der);
// The same, parsed.
int certLoad(const Certificate& certificate, zud::X509Ptr& parsed);

// Stores the certificate with `label` and the id of its public key, unless
// the token holds a certificate with that id and the same DER. `object` is
// the stored or existing object, `created` whether it is new.
int certStore(const TokenSession& session, X509* certificate, const std::string& label, CK_OBJECT_HANDLE& object,
              bool& created);

}  // namespace kestrune
