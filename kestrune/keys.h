// Key objects: the records the library hands out for private and public keys.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "include/kestrune.h"
#include "kestrune/buffers.h"
#include "kestrune/store.h"

namespace kestrune {

// A new key record (freed with privateKeyFree); null when no memory is
// left. `publicKey` is the DER SubjectPublicKeyInfo, or empty.
KeyObject* keyObjectNew(TokenSession* session, CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS keyClass, const Bytes& id,
                        const Bytes& publicKey);

// The key type of a key object of the token (CKK_RSA when it says none).
CK_KEY_TYPE keyTypeOf(const TokenSession& session, CK_OBJECT_HANDLE key);

// False for a key record known to be no RSA key (by its public key, or else
// by the key type of its object), which neither decrypts nor is encrypted
// for.
bool keyIsRsa(const KeyObject* key);

// The DER SubjectPublicKeyInfo of a key object of the token: an RSA key's
// from its modulus and public exponent, an EC key's from its curve and
// point (empty when the module gives neither).
Bytes keyPublicDer(const TokenSession& session, CK_OBJECT_HANDLE key);

// The private key of the token whose id is `id` exactly; a result code.
int keyFindPrivate(const TokenSession& session, const Bytes& id, CK_OBJECT_HANDLE& key);

}  // namespace kestrune

namespace kestrune {

// One named RSA component (OSSL_PKEY_PARAM_RSA_*) and its big-endian value.
struct RsaComponent {
  const char* name;
  const Bytes* value;
};

// The eight components of an RSA private key: their Cryptoki attribute and
// OpenSSL parameter names, in the order n, e, d, p, q, dP, dQ, qInv.
struct RsaComponentName {
  CK_ATTRIBUTE_TYPE attribute;
  const char* param;
};
extern const RsaComponentName rsaComponentNames[8];

// An RSA key made from its components: the public ones alone, or all eight
// with `privatePart`. Null when they do not make a key.
zud::PkeyPtr rsaKeyFrom(const std::vector<RsaComponent>& components, bool privatePart);

}  // namespace kestrune
