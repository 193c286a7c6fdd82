// The template checks of RSA and EC key-pair generation.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// What generation takes from the public template (each the last of its
// type; null when absent). The private template's label and id are not used:
// both keys take those of the public template.
struct KeyPairTemplate {
  const CK_ATTRIBUTE* label = nullptr;
  const CK_ATTRIBUTE* id = nullptr;
  const CK_ATTRIBUTE* modulusBits = nullptr;
  const CK_ATTRIBUTE* ecParams = nullptr;
};

struct EcCurve;

// Checks both templates for a pair of `keyType` (CKK_RSA or CKK_EC)
// attribute by attribute, the first offending one deciding:
// CKR_TEMPLATE_INCONSISTENT for a wrong class or key type,
// CKR_ATTRIBUTE_TYPE_INVALID for an attribute the key does not take.
CK_RV keyPairScan(CK_KEY_TYPE keyType, const CK_ATTRIBUTE* pPublic, CK_ULONG publicCount,
                  const CK_ATTRIBUTE* pPrivate, CK_ULONG privateCount, KeyPairTemplate& out);

// The curve asked for: CKR_TEMPLATE_INCOMPLETE without CKA_EC_PARAMS,
// CKR_CURVE_NOT_SUPPORTED for anything but the DER OID of a curve the token
// offers.
CK_RV keyPairCurve(const KeyPairTemplate& scanned, const EcCurve*& curve);

// The modulus size asked for: CKR_TEMPLATE_INCOMPLETE without one,
// CKR_ATTRIBUTE_VALUE_INVALID outside 512 to 4096 bits.
CK_RV keyPairBits(const KeyPairTemplate& scanned, unsigned& bits);

}  // namespace zud
