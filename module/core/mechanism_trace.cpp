/*
 * Writes trace lines that identify a requested operation: first the raw CK_MECHANISM fields and
 * key handle as the caller gave them, then the mechanism's name with the resolved hashes and
 * lengths once its parameters are accepted.
 */
#include "module/core/mechanism_trace.h"

#include "common/trace.h"

namespace zud {

void traceMechanismAndKey(const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey) {
  if (pMechanism) {
    trace(1, "\tmechanism %ld\n", static_cast<long>(pMechanism->mechanism));
    trace(1, "\tpPapameter %p\n", pMechanism->pParameter);
    trace(1, "\tulParameterLen %ld\n", static_cast<long>(pMechanism->ulParameterLen));
  }
  trace(1, "\thKey %ld\n", static_cast<long>(hKey));
}

void traceMechanismParameters(const MechanismRow& row, const MechParams& params) {
  const unsigned long salt = params.saltLength, label = params.label.size();
  switch (row.scheme) {
    case MechScheme::rsaPss:
      // params.hash and params.mgf are dereferenced, so call this only with parameters the row's
      // checker accepted; on CKR_OK that checker leaves both set for PSS and OAEP.
      trace(1, "\tmechanism %s: hash %s, MGF1 %s, salt %lu bytes\n", row.name, params.hash->name,
            params.mgf->mgfName, salt);
      break;
    case MechScheme::rsaOaep:
      trace(1, "\tmechanism %s: hash %s, MGF1 %s, label %lu bytes\n", row.name, params.hash->name,
            params.mgf->mgfName, label);
      break;
    default:
      trace(1, "\tmechanism %s\n", row.name);
  }
}

}  // namespace zud
