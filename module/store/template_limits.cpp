/*
 * Checks a template and refuses it when any attribute value is longer than its cap, before that
 * value is read.
 */
#include "module/store/template_limits.h"

#include "common/trace.h"

namespace zud {

CK_RV templateCheckLengths(const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount) {
  if (!pTemplate) return CKR_OK;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    const CK_ATTRIBUTE& a = pTemplate[i];
    const bool field = a.type == CKA_LABEL || a.type == CKA_ID || a.type == CKA_APPLICATION;
    const CK_ULONG cap = field ? templateFieldMax : templateValueMax;
    // Only entries with a value count. For example, a 2000-byte CKA_LABEL exceeds 1527 and is
    // refused.
    if (a.pValue && a.ulValueLen > cap) {
      trace(1, "\tattribute %ld: a value of %lu bytes is refused\n", static_cast<long>(a.type),
            static_cast<unsigned long>(a.ulValueLen));
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
  }
  return CKR_OK;
}

}  // namespace zud
