#include "module/core/template_dump.h"

#include <algorithm>
#include <cstring>

#include "common/ck_names.h"
#include "common/trace.h"

namespace zud {
namespace {

// A value is read only when the caller's buffer holds all of it.
bool has(const CK_ATTRIBUTE& a, CK_ULONG size) { return a.pValue && a.ulValueLen != CK_UNAVAILABLE_INFORMATION && a.ulValueLen >= size; }

CK_ULONG ulongOf(const CK_ATTRIBUTE& a) {
  CK_ULONG v;
  std::memcpy(&v, a.pValue, sizeof v);
  return v;
}

int flagOf(const CK_ATTRIBUTE& a) { return *static_cast<const CK_BBOOL*>(a.pValue); }

// The attributes whose value is shown as a hex dump, by name.
const char* dumpedName(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_LABEL: return "CKA_LABEL";
    case CKA_APPLICATION: return "CKA_APPLICATION";
    case CKA_VALUE: return "CKA_VALUE";
    case CKA_ISSUER: return "CKA_ISSUER";
    case CKA_SERIAL_NUMBER: return "CKA_SERIAL_NUMBER";
    case CKA_SUBJECT: return "CKA_SUBJECT";
    case CKA_ID: return "CKA_ID";
    case CKA_MODULUS: return "CKA_MODULUS";
    case CKA_PUBLIC_EXPONENT: return "CKA_PUBLIC_EXPONENT";
    case CKA_PRIVATE_EXPONENT: return "CKA_PRIVATE_EXPONENT";
    case CKA_PRIME_1: return "CKA_PRIME_1";
    case CKA_PRIME_2: return "CKA_PRIME_2";
    case CKA_EXPONENT_1: return "CKA_EXPONENT_1";
    case CKA_EXPONENT_2: return "CKA_EXPONENT_2";
    case CKA_COEFFICIENT: return "CKA_COEFFICIENT";
    default: return nullptr;
  }
}

void lengthLine(const char* name, const CK_ATTRIBUTE& a) {
  trace(1, "\t%s ulValueLen is %ld\n", name, static_cast<long>(a.ulValueLen));
}

// A flag shown as a length line and a value line that repeats its name.
void namedFlag(const char* name, const CK_ATTRIBUTE& a) {
  lengthLine(name, a);
  if (has(a, 1)) trace(1, "\t%s %d\n", name, flagOf(a));
}

// A flag shown as a length line and a bare value line.
void bareFlag(const char* name, const CK_ATTRIBUTE& a) {
  lengthLine(name, a);
  if (has(a, 1)) trace(1, "\t%d\n", flagOf(a));
}

// The private RSA components are secrets, and so is the value of a secret
// key or of anything else that is not a certificate: the log shows their
// length only.
bool isSecret(CK_ATTRIBUTE_TYPE type, bool valueShown) {
  return type == CKA_PRIVATE_EXPONENT || type == CKA_PRIME_1 || type == CKA_PRIME_2 || type == CKA_EXPONENT_1 ||
         type == CKA_EXPONENT_2 || type == CKA_COEFFICIENT || (type == CKA_VALUE && !valueShown);
}

// The class a template names, or CK_UNAVAILABLE_INFORMATION.
CK_OBJECT_CLASS templateClass(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount) {
  const CK_ATTRIBUTE* end = pTemplate + ulCount;
  const CK_ATTRIBUTE* a = std::find_if(pTemplate, end, [](const CK_ATTRIBUTE& e) { return e.type == CKA_CLASS; });
  return a != end && has(*a, sizeof(CK_ULONG)) ? ulongOf(*a) : CK_UNAVAILABLE_INFORMATION;
}

// `valueShown`: CKA_VALUE is a certificate's, which is no secret.
void dumpEntry(const CK_ATTRIBUTE& a, bool valueShown) {
  if (const char* name = dumpedName(a.type)) {
    lengthLine(name, a);
    if (a.pValue && a.ulValueLen != CK_UNAVAILABLE_INFORMATION) {
      if (isSecret(a.type, valueShown)) {
        trace(1, "****\n");
      } else {
        traceDump(a.pValue, static_cast<long>(a.ulValueLen), 1);
      }
    }
    return;
  }
  switch (a.type) {
    case CKA_CLASS:
      if (has(a, sizeof(CK_ULONG))) trace(1, "\tfor CKA_CLASS %ld\n", static_cast<long>(ulongOf(a)));
      break;
    case CKA_TOKEN:
      if (has(a, 1)) trace(1, "\tCKA_TOKEN %d\n", flagOf(a));
      break;
    case CKA_PRIVATE: namedFlag("CKA_PRIVATE", a); break;
    case CKA_SENSITIVE: namedFlag("CKA_SENSITIVE", a); break;
    case CKA_EXTRACTABLE: namedFlag("CKA_EXTRACTABLE", a); break;
    case CKA_MODIFIABLE: namedFlag("CKA_MODIFIABLE", a); break;
    case CKA_ENCRYPT: bareFlag("CKA_ENCRYPT", a); break;
    case CKA_VERIFY: bareFlag("CKA_VERIFY", a); break;
    case CKA_CERTIFICATE_TYPE:
      lengthLine("CKA_CERTIFICATE_TYPE", a);
      if (has(a, sizeof(CK_ULONG))) trace(1, "\t%ld\n", static_cast<long>(ulongOf(a)));
      break;
    case CKA_KEY_TYPE:
      if (has(a, sizeof(CK_ULONG))) trace(1, "\tfor CKA_KEY_TYPE %ld\n", static_cast<long>(ulongOf(a)));
      break;
    case CKA_WRAP:
      if (has(a, 1)) trace(1, "\tfor CKA_WRAP %d\n", flagOf(a));
      break;
    default: trace(1, "\tinvalid attribute type %ld\n", static_cast<long>(a.type)); break;
  }
}

}  // namespace

void dumpTemplate(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount) {
  trace(1, "template size is %ld\n", static_cast<long>(ulCount));
  if (!pTemplate) return;
  const bool valueShown = templateClass(pTemplate, ulCount) == CKO_CERTIFICATE;
  for (CK_ULONG i = 0; i < ulCount; ++i) dumpEntry(pTemplate[i], valueShown);
}

void dumpTemplateRequest(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount) {
  trace(1, "template size is %ld\n", static_cast<long>(ulCount));
  if (!pTemplate) return;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    lengthLine(ckaName(pTemplate[i].type), pTemplate[i]);
  }
}

void dumpTemplateAnswer(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount, const std::vector<bool>& written,
                        CK_OBJECT_CLASS objectClass) {
  trace(1, "template size is %ld\n", static_cast<long>(ulCount));
  if (!pTemplate) return;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    if (i < written.size() && written[i]) {
      dumpEntry(pTemplate[i], objectClass == CKO_CERTIFICATE);
    } else {
      lengthLine(ckaName(pTemplate[i].type), pTemplate[i]);
    }
  }
}

}  // namespace zud
