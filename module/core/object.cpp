// Object entry points: attribute reading.
#include "module/core/entry_guard.h"
#include "module/core/object_attributes.h"

using namespace zud;

extern "C" {

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  return entryPoint("C_GetAttributeValue",
                    [&] { return objGetAttributeValue(hSession, hObject, pTemplate, ulCount); });
}

}  // extern "C"
