/*
 * Checks a creation template and records which of its entries object creation will use. createScan
 * takes the first CKA_CLASS entry and picks that class's rule from the table, then walks every
 * entry in order. Each entry must be on the rule's accepted list, and certificate and key types
 * are checked on the way; keep then records the useful entries. After that walk, a second pass
 * rejects any CKA_TOKEN that is not true, and complete checks that the class's required values are
 * present. CreateTemplate holds pointers into the caller's template, so that template must outlive
 * the result, and a later entry of the same type overwrites an earlier one.
 */
#include "module/store/create_template.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "common/trace.h"

namespace zud {
namespace {

// The heading is traced once per scan; an attribute type missing from the accepted list ends
// createScan with CKR_ATTRIBUTE_TYPE_INVALID.
struct ClassRule {
  CK_OBJECT_CLASS objectClass;
  const char* heading;
  std::initializer_list<CK_ATTRIBUTE_TYPE> accepted;
};

const ClassRule rules[] = {
    {CKO_CERTIFICATE,
     "\tprocessing all template for certificate\n\n",
     {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_VALUE, CKA_CERTIFICATE_TYPE, CKA_ISSUER, CKA_SERIAL_NUMBER,
      CKA_SUBJECT, CKA_ID, CKA_MODIFIABLE}},
    {CKO_PUBLIC_KEY,
     "\tprocessing all template for public key\n\n",
     {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID, CKA_ENCRYPT, CKA_WRAP,
      CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_DERIVE, CKA_START_DATE, CKA_END_DATE, CKA_MODULUS, CKA_MODULUS_BITS,
      CKA_PUBLIC_EXPONENT, CKA_LOCAL, CKA_MODIFIABLE, CKA_EC_PARAMS, CKA_EC_POINT}},
    {CKO_PRIVATE_KEY,
     "\tprocessing all template for private key\n\n",
     {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID, CKA_SENSITIVE, CKA_DECRYPT,
      CKA_UNWRAP, CKA_SIGN, CKA_SIGN_RECOVER, CKA_DERIVE, CKA_START_DATE, CKA_END_DATE, CKA_MODULUS,
      CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2,
      CKA_COEFFICIENT, CKA_EXTRACTABLE, CKA_LOCAL, CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE, CKA_MODIFIABLE,
      // EC: the curve and the private value; the point, which some clients
      // send along, is computed from the value instead.
      CKA_EC_PARAMS, CKA_VALUE, CKA_EC_POINT}},
    {CKO_DATA,
     "\tprocessing all template for data\n\n",
     {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_MODIFIABLE}},
    {CKO_SECRET_KEY,
     "\tprocessing all template for secret key\n\n",
     {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_VALUE, CKA_KEY_TYPE, CKA_WRAP, CKA_MODIFIABLE}},
};

// A missing entry, a null value or a zero length all count as absent, so an empty CKA_VALUE leaves
// a certificate template incomplete.
bool present(const CK_ATTRIBUTE* a) { return a && a->pValue && a->ulValueLen > 0; }

// Remembers the entries that creation uses for `cls`.
void keep(CreateTemplate& out, const CK_ATTRIBUTE& a) {
  const CK_OBJECT_CLASS cls = out.objectClass;
  // With nothing kept, complete falls to its default and accepts any secret-key template that
  // passed the attribute checks.
  if (cls == CKO_SECRET_KEY) return;  // nothing of a secret key is kept
  const bool key = cls == CKO_PUBLIC_KEY || cls == CKO_PRIVATE_KEY;
  switch (a.type) {
    case CKA_LABEL: out.label = &a; break;
    case CKA_ID:
      if (cls != CKO_DATA) out.id = &a;
      break;
    case CKA_APPLICATION: out.application = &a; break;
    case CKA_VALUE: out.value = &a; break;
    // Only a non-null value of at least one non-zero byte makes the object private; a later
    // CKA_PRIVATE of false clears it again.
    case CKA_PRIVATE: out.isPrivate = a.pValue && a.ulValueLen >= 1 && *static_cast<const CK_BBOOL*>(a.pValue); break;
    case CKA_MODULUS:
      if (key) out.modulus = &a;
      break;
    case CKA_PUBLIC_EXPONENT:
      if (key) out.publicExponent = &a;
      break;
    case CKA_PRIVATE_EXPONENT: out.privateExponent = &a; break;
    case CKA_PRIME_1: out.prime1 = &a; break;
    case CKA_PRIME_2: out.prime2 = &a; break;
    case CKA_EXPONENT_1: out.exponent1 = &a; break;
    case CKA_EXPONENT_2: out.exponent2 = &a; break;
    case CKA_COEFFICIENT: out.coefficient = &a; break;
    case CKA_EC_PARAMS: out.ecParams = &a; break;
    case CKA_EC_POINT: out.ecPoint = &a; break;
    default: break;
  }
}

// keyType stays CKK_RSA unless CKA_KEY_TYPE said CKK_EC, so a key template without a key type must
// carry the RSA components.
bool complete(const CreateTemplate& t) {
  switch (t.objectClass) {
    case CKO_CERTIFICATE:
    case CKO_DATA: return present(t.value);
    case CKO_PUBLIC_KEY:
      if (t.keyType == CKK_EC) return present(t.ecParams) && present(t.ecPoint);
      return present(t.modulus) && present(t.publicExponent);
    case CKO_PRIVATE_KEY:
      if (t.keyType == CKK_EC) return present(t.ecParams) && present(t.value);
      return present(t.modulus) && present(t.publicExponent) && present(t.privateExponent) && present(t.prime1) &&
             present(t.prime2) && present(t.exponent1) && present(t.exponent2) && present(t.coefficient);
    default: return true;
  }
}

}  // namespace

// memcpy reads the value without assuming alignment; a value longer than a CK_ULONG is accepted
// and only its first bytes are read.
bool templateUlong(const CK_ATTRIBUTE& attribute, CK_ULONG& value) {
  if (!attribute.pValue || attribute.ulValueLen < sizeof value) return false;
  std::memcpy(&value, attribute.pValue, sizeof value);
  return true;
}

CK_RV createScan(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount, CreateTemplate& out) {
  // Resetting first keeps pointers and flags from an earlier scan out of this one.
  out = CreateTemplate();
  const CK_ATTRIBUTE* end = pTemplate + ulCount;
  const CK_ATTRIBUTE* classEntry =
      std::find_if(pTemplate, end, [](const CK_ATTRIBUTE& a) { return a.type == CKA_CLASS; });
  // A class value shorter than a CK_ULONG counts as no class.
  if (classEntry == end || !templateUlong(*classEntry, out.objectClass)) return CKR_TEMPLATE_INCONSISTENT;
  const ClassRule* rule = std::find_if(std::begin(rules), std::end(rules),
                                       [&](const ClassRule& r) { return r.objectClass == out.objectClass; });
  if (rule == std::end(rules)) return CKR_TEMPLATE_INCONSISTENT;

  trace(1, "%s", rule->heading);
  for (const CK_ATTRIBUTE* a = pTemplate; a != end; ++a) {
    if (std::find(rule->accepted.begin(), rule->accepted.end(), a->type) == rule->accepted.end()) {
      return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    if (a->type == CKA_LABEL) trace(1, "\tprocessing label template\n\n");
    if (a->type == CKA_ID) trace(1, "\tprocessing id template\n\n");
    CK_ULONG number = 0;
    if (a->type == CKA_CERTIFICATE_TYPE && (!templateUlong(*a, number) || number != CKC_X_509)) {
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    // A secret key's CKA_KEY_TYPE is accepted unchecked and does not change keyType.
    if (a->type == CKA_KEY_TYPE && out.objectClass != CKO_SECRET_KEY) {
      if (!templateUlong(*a, number) || (number != CKK_RSA && number != CKK_EC)) return CKR_ATTRIBUTE_VALUE_INVALID;
      out.keyType = number;
    }
    keep(out, *a);
  }
  // Only token objects exist.
  for (const CK_ATTRIBUTE* a = pTemplate; a != end; ++a) {
    // This runs only after every entry passed the first loop, so type and value errors found there
    // take precedence; a template without CKA_TOKEN passes.
    if (a->type == CKA_TOKEN && (!a->pValue || a->ulValueLen < 1 || *static_cast<CK_BBOOL*>(a->pValue) == CK_FALSE)) {
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
  }
  // Missing required values are reported only after all other checks pass.
  return complete(out) ? CKR_OK : CKR_TEMPLATE_INCOMPLETE;
}

}  // namespace zud
