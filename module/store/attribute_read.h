// The attribute values of an object, derived when asked for.
//
// The store keeps no attribute table: every value comes from the object's
// record (type, mnemonic, descriptor), the certificate or keys that bear its
// mnemonic, or its data file. The caller supplies those through
// AttributeSources, so that caches, PINs and files stay its business.
#pragma once

#include <openssl/types.h>

#include <functional>
#include <vector>

#include "include/cryptoki.h"
#include "module/store/object_record.h"

namespace zud {

struct AttributeSources {
  // The certificate with the object's mnemonic (owned by the caller's
  // cache); an error code when it cannot be had.
  std::function<CK_RV(X509** certificate)> certificate;
  // The private key with the object's mnemonic; CKR_USER_NOT_LOGGED_IN when
  // it is not at hand.
  std::function<CK_RV(EVP_PKEY** key)> privateKey;
  // The public key with the object's mnemonic, for public keys that have no
  // certificate; an error code when it cannot be had.
  std::function<CK_RV(EVP_PKEY** key)> publicKey;
  // The whole content of the object's data file.
  std::function<CK_RV(std::vector<unsigned char>& content)> data;
};

// Answers one template entry for `object`, by the standard length
// convention. An attribute that is unknown or does not apply to the
// object's class gets the length CK_UNAVAILABLE_INFORMATION and
// CKR_ATTRIBUTE_TYPE_INVALID, after which the caller goes on with the rest
// of the template; one that applies but is empty (a key without a label)
// gets the length 0 and CKR_OK. Other results end the caller's template
// walk at once: CKR_BUFFER_TOO_SMALL, or the failure of a source.
CK_RV attrRead(const ObjectRecord& object, const AttributeSources& sources, CK_ATTRIBUTE& attribute);

// The class reported for an object type (CKO_DATA for an unknown type).
CK_OBJECT_CLASS attrClassOf(std::int32_t type);

}  // namespace zud
