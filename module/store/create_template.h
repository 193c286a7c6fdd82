// The template checks of object creation: which attributes each class takes,
// which it uses, and whether what it needs is there.
#pragma once

#include "include/cryptoki.h"

namespace zud {

// The entries that creation uses, each the last of its type (null when absent).
struct CreateTemplate {
  CK_OBJECT_CLASS objectClass = 0;
  const CK_ATTRIBUTE* label = nullptr;
  const CK_ATTRIBUTE* id = nullptr;
  const CK_ATTRIBUTE* application = nullptr;
  const CK_ATTRIBUTE* value = nullptr;
  // CKA_PRIVATE given as true: a data object's file is then kept from other users.
  bool isPrivate = false;
  // RSA components: n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p.
  const CK_ATTRIBUTE* modulus = nullptr;
  const CK_ATTRIBUTE* publicExponent = nullptr;
  const CK_ATTRIBUTE* privateExponent = nullptr;
  const CK_ATTRIBUTE* prime1 = nullptr;
  const CK_ATTRIBUTE* prime2 = nullptr;
  const CK_ATTRIBUTE* exponent1 = nullptr;
  const CK_ATTRIBUTE* exponent2 = nullptr;
  const CK_ATTRIBUTE* coefficient = nullptr;
  // Keys: CKK_EC when CKA_KEY_TYPE says so; then the curve (CKA_EC_PARAMS),
  // and the point (CKA_EC_POINT) of a public key or the value (CKA_VALUE) of
  // a private one.
  CK_KEY_TYPE keyType = CKK_RSA;
  const CK_ATTRIBUTE* ecParams = nullptr;
  const CK_ATTRIBUTE* ecPoint = nullptr;
};

// Checks a creation template (pTemplate non-null, ulCount non-zero):
// CKR_TEMPLATE_INCONSISTENT without a known class, CKR_ATTRIBUTE_TYPE_INVALID
// for an attribute the class does not take, CKR_ATTRIBUTE_VALUE_INVALID for
// a wrong certificate or key type or a CKA_TOKEN of false, and
// CKR_TEMPLATE_INCOMPLETE when a value that creation needs is missing.
CK_RV createScan(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount, CreateTemplate& out);

// Reads a CK_ULONG template value; false when the entry cannot hold one.
bool templateUlong(const CK_ATTRIBUTE& attribute, CK_ULONG& value);

}  // namespace zud
