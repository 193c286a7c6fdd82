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

}  // namespace zud
