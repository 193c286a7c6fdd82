/*
 * Checks the two templates of a key-pair generation against per-type lists of accepted attributes,
 * and picks out what generation needs: the public template's label and id, and its
 * CKA_MODULUS_BITS or CKA_EC_PARAMS. keyPairScan fills a KeyPairTemplate with pointers into the
 * caller's public template, so they stay valid only as long as that template does. keyPairCurve or
 * keyPairBits then reads the curve or size from it, and each answers CKR_TEMPLATE_INCOMPLETE when
 * its attribute is absent.
 */
#include "module/core/keypair_template.h"

#include <algorithm>
#include <initializer_list>

#include "common/ec_key.h"
#include "module/core/mechanism_table.h"
#include "module/store/create_template.h"
#include "module/store/template_limits.h"

namespace zud {
namespace {

// Only the RSA public list takes CKA_MODULUS_BITS; CKA_PUBLIC_EXPONENT is accepted, but scan does
// not remember it.
const std::initializer_list<CK_ATTRIBUTE_TYPE> rsaPublicAccepted = {
    CKA_TOKEN,  CKA_PRIVATE,    CKA_SUBJECT,  CKA_ENCRYPT,         CKA_WRAP,  CKA_VERIFY,      CKA_VERIFY_RECOVER,
    CKA_DERIVE, CKA_START_DATE, CKA_END_DATE, CKA_PUBLIC_EXPONENT, CKA_LOCAL, CKA_MODIFIABLE,  CKA_LABEL,
    CKA_ID,     CKA_MODULUS_BITS};

// Private templates are scanned only for validity; nothing in them is remembered.
const std::initializer_list<CK_ATTRIBUTE_TYPE> rsaPrivateAccepted = {
    CKA_TOKEN,       CKA_PRIVATE,          CKA_LABEL,       CKA_SUBJECT,     CKA_ID,          CKA_SENSITIVE,
    CKA_DECRYPT,     CKA_UNWRAP,           CKA_SIGN,        CKA_SIGN_RECOVER, CKA_DERIVE,     CKA_START_DATE,
    CKA_END_DATE,    CKA_PRIVATE_EXPONENT, CKA_PRIME_1,     CKA_PRIME_2,     CKA_EXPONENT_1,  CKA_EXPONENT_2,
    CKA_COEFFICIENT, CKA_EXTRACTABLE,      CKA_LOCAL,       CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE,
    CKA_MODIFIABLE};

// CKA_EC_PARAMS takes the place of the RSA public list's CKA_PUBLIC_EXPONENT and CKA_MODULUS_BITS.
const std::initializer_list<CK_ATTRIBUTE_TYPE> ecPublicAccepted = {
    CKA_TOKEN, CKA_PRIVATE, CKA_SUBJECT,   CKA_ENCRYPT,    CKA_WRAP,  CKA_VERIFY, CKA_VERIFY_RECOVER,
    CKA_DERIVE, CKA_START_DATE, CKA_END_DATE, CKA_LOCAL, CKA_MODIFIABLE, CKA_LABEL, CKA_ID, CKA_EC_PARAMS};

// It is the RSA private list without the RSA key components (private exponent, primes, exponents,
// coefficient).
const std::initializer_list<CK_ATTRIBUTE_TYPE> ecPrivateAccepted = {
    CKA_TOKEN,       CKA_PRIVATE,  CKA_LABEL,      CKA_SUBJECT,  CKA_ID,           CKA_SENSITIVE,
    CKA_DECRYPT,     CKA_UNWRAP,   CKA_SIGN,       CKA_SIGN_RECOVER, CKA_DERIVE,   CKA_START_DATE,
    CKA_END_DATE,    CKA_EXTRACTABLE, CKA_LOCAL,   CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE, CKA_MODIFIABLE};

CK_RV scan(const CK_ATTRIBUTE* entries, CK_ULONG count, CK_OBJECT_CLASS expectedClass, CK_KEY_TYPE keyType,
           const std::initializer_list<CK_ATTRIBUTE_TYPE>& accepted, KeyPairTemplate* remember) {
  // The first bad attribute stops the scan. CKA_CLASS and CKA_KEY_TYPE are not in the lists: each
  // is checked against the expected value, so CKA_CLASS set to CKO_PRIVATE_KEY in the public
  // template gives CKR_TEMPLATE_INCONSISTENT.
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& a = entries[i];
    CK_ULONG number = 0;
    if (a.type == CKA_CLASS) {
      if (!templateUlong(a, number) || number != expectedClass) return CKR_TEMPLATE_INCONSISTENT;
    } else if (a.type == CKA_KEY_TYPE) {
      if (!templateUlong(a, number) || number != keyType) return CKR_TEMPLATE_INCONSISTENT;
    } else if (std::find(accepted.begin(), accepted.end(), a.type) == accepted.end()) {
      return CKR_ATTRIBUTE_TYPE_INVALID;
    } else if (remember) {
      if (a.type == CKA_LABEL) remember->label = &a;
      if (a.type == CKA_ID) remember->id = &a;
      if (a.type == CKA_MODULUS_BITS) remember->modulusBits = &a;
      if (a.type == CKA_EC_PARAMS) remember->ecParams = &a;
    }
  }
  return CKR_OK;
}

}  // namespace

CK_RV keyPairScan(CK_KEY_TYPE keyType, const CK_ATTRIBUTE* pPublic, CK_ULONG publicCount,
                  const CK_ATTRIBUTE* pPrivate, CK_ULONG privateCount, KeyPairTemplate& out) {
  // Reset first, so no pointer from an earlier call survives, though a failed scan can leave the
  // pointers found before the failure.
  out = KeyPairTemplate();
  // Both templates' lengths are checked before any type, so a length error in either one comes
  // before a type error in the public template.
  if (CK_RV lengths = templateCheckLengths(pPublic, publicCount)) return lengths;
  if (CK_RV lengths = templateCheckLengths(pPrivate, privateCount)) return lengths;
  const bool ec = keyType == CKK_EC;
  CK_RV rv = scan(pPublic, publicCount, CKO_PUBLIC_KEY, keyType, ec ? ecPublicAccepted : rsaPublicAccepted, &out);
  if (rv != CKR_OK) return rv;
  return scan(pPrivate, privateCount, CKO_PRIVATE_KEY, keyType, ec ? ecPrivateAccepted : rsaPrivateAccepted, nullptr);
}

CK_RV keyPairCurve(const KeyPairTemplate& scanned, const EcCurve*& curve) {
  if (!scanned.ecParams) return CKR_TEMPLATE_INCOMPLETE;
  // ecCurveOfParams maps the CKA_EC_PARAMS bytes to a curve; a null result, for params it does not
  // recognise, gives CKR_CURVE_NOT_SUPPORTED.
  curve = ecCurveOfParams(static_cast<const unsigned char*>(scanned.ecParams->pValue), scanned.ecParams->ulValueLen);
  return curve ? CKR_OK : CKR_CURVE_NOT_SUPPORTED;
}

CK_RV keyPairBits(const KeyPairTemplate& scanned, unsigned& bits) {
  if (!scanned.modulusBits) return CKR_TEMPLATE_INCOMPLETE;
  CK_ULONG value = 0;
  // The sizes are those C_GetMechanismInfo gives for key-pair generation.
  const MechanismRow* generation = mechFind(CKM_RSA_PKCS_KEY_PAIR_GEN);
  // A value that templateUlong cannot read, or one outside the table's range for
  // CKM_RSA_PKCS_KEY_PAIR_GEN, gives CKR_ATTRIBUTE_VALUE_INVALID.
  if (!templateUlong(*scanned.modulusBits, value) || value < generation->minKeyBits ||
      value > generation->maxKeyBits) {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  bits = static_cast<unsigned>(value);
  return CKR_OK;
}

}  // namespace zud
