// Forwarded object entry points. Object handles pass through as the
// module gives them: two modules may hand out equal handles.
#include "virtual/forward.h"

using namespace zud;

extern "C" {

CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject) {
  // The new object's handle is written to phObject as the owning module returned it. The PATH form
  // of the result line names the module's library path beside its code.
  return forwardSession(&CK_FUNCTION_LIST::C_CreateObject, "\nC_CreateObject: ....\n",
                        ZUD_RESULT_PATH("\nC_Create: create on %s module returns rc = %ld\n"), hSession, pTemplate,
                        ulCount, phObject);
}

CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                   CK_OBJECT_HANDLE_PTR phNewObject) {
  // hObject and the copy both belong to the module behind hSession. The RV form of the result line
  // carries only the code.
  return forwardSession(&CK_FUNCTION_LIST::C_CopyObject, "\nC_CopyObject: ....\n",
                        ZUD_RESULT_RV("C_CopyObject returns %ld\n"), hSession, hObject, pTemplate, ulCount,
                        phNewObject);
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  // ModuleEntry keeps no list of object handles, so nothing in zudVP11 has to change when an
  // object is destroyed.
  return forwardSession(&CK_FUNCTION_LIST::C_DestroyObject, "\nC_DestroyObject: ....\n",
                        ZUD_RESULT_RV("C_DestroyObject returns %ld\n"), hSession, hObject);
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
  return forwardSession(&CK_FUNCTION_LIST::C_GetObjectSize, "\nC_GetObjectSize: ....\n",
                        ZUD_RESULT_RV("C_GetObjectSize returns %ld\n"), hSession, hObject, pulSize);
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  // Cryptoki's length query passes through: a template entry with a null pValue gets only its
  // length from the module.
  return forwardSession(&CK_FUNCTION_LIST::C_GetAttributeValue, "\nC_GetAttributeValue: ....\n",
                        ZUD_RESULT_PATH("\nC_GetAttributeValue: reading on %s module returns rc = %ld\n"), hSession,
                        hObject, pTemplate, ulCount);
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  return forwardSession(&CK_FUNCTION_LIST::C_SetAttributeValue, "\nC_SetAttributeValue: ....\n",
                        ZUD_RESULT_PATH("\nC_SetAttributeValue: reading on %s module returns rc = %ld\n"), hSession,
                        hObject, pTemplate, ulCount);
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  // A search lives inside one module. FindObjectsInit, FindObjects and FindObjectsFinal must use
  // the same session handle so that all three reach that module's search state.
  return forwardSession(&CK_FUNCTION_LIST::C_FindObjectsInit, "\nC_FindObjectsInit: ....\n",
                        ZUD_RESULT_PATH("\nC_FindObjectsInit: reading on %s module returns rc = %ld\n"), hSession,
                        pTemplate, ulCount);
}

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                    CK_ULONG_PTR pulObjectCount) {
  // phObject receives at most ulMaxObjectCount handles, and the module writes the number it
  // returned into pulObjectCount.
  return forwardSession(&CK_FUNCTION_LIST::C_FindObjects, "\nC_FindObjects: ....\n",
                        ZUD_RESULT_PATH("\nC_FindObjects: reading on %s module returns rc = %ld\n"), hSession, phObject,
                        ulMaxObjectCount, pulObjectCount);
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
  // Ends the search that the module began for this session.
  return forwardSession(&CK_FUNCTION_LIST::C_FindObjectsFinal, "\nC_FindObjectsFinal: ....\n",
                        ZUD_RESULT_PATH("\nC_FindObjectsFinale: reading on %s module returns rc = %ld\n"), hSession);
}

}  // extern "C"
