// Object entry points: creation, attribute reading and update, removal and search.
#include "module/core/entry_guard.h"
#include "module/core/object_attributes.h"
#include "module/core/object_create.h"
#include "module/core/object_destroy.h"
#include "module/core/object_search.h"
#include "module/core/object_update.h"

using namespace zud;

extern "C" {

// Each entry point hands entryPoint three things: its name, its arguments tied by reference with
// std::tie, and a lambda doing the work. The obj* call runs only when entryPoint invokes that
// lambda.
CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject) {
  return entryPoint("C_CreateObject", std::tie(hSession, pTemplate, ulCount, phObject),
                    [&] { return objCreateObject(hSession, pTemplate, ulCount, phObject); });
}

// objGetAttributeValue may return CKR_ATTRIBUTE_TYPE_INVALID after it has still filled the
// template's other entries.
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  return entryPoint("C_GetAttributeValue", std::tie(hSession, hObject, pTemplate, ulCount),
                    [&] { return objGetAttributeValue(hSession, hObject, pTemplate, ulCount); });
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
  return entryPoint("C_SetAttributeValue", std::tie(hSession, hObject, pTemplate, ulCount),
                    [&] { return objSetAttributeValue(hSession, hObject, pTemplate, ulCount); });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  return entryPoint("C_DestroyObject", std::tie(hSession, hObject),
                    [&] { return objDestroyObject(hSession, hObject); });
}

// These three form one search per session: PKCS#11 calls C_FindObjectsInit first, then
// C_FindObjects any number of times, then C_FindObjectsFinal.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return entryPoint("C_FindObjectsInit", std::tie(hSession, pTemplate, ulCount),
                    [&] { return objFindInit(hSession, pTemplate, ulCount); });
}

// ulMaxObjectCount bounds how many handles phObject receives; pulObjectCount receives how many
// were written.
CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                    CK_ULONG_PTR pulObjectCount) {
  return entryPoint("C_FindObjects", std::tie(hSession, phObject, ulMaxObjectCount, pulObjectCount),
                    [&] { return objFind(hSession, phObject, ulMaxObjectCount, pulObjectCount); });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
  return entryPoint("C_FindObjectsFinal", std::tie(hSession), [&] { return objFindFinal(hSession); });
}

}  // extern "C"
