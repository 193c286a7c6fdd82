/*
 * Wraps the Cryptoki object calls of the function list kesP11 gives, always on the session's
 * handle, returning CKR_CRYPTOKI_NOT_INITIALIZED when no list is loaded. objFindById narrows
 * objFind's template search by reading each hit's CKA_ID back through objAttribute. The attr
 * helpers build template entries that point at storage the caller keeps alive.
 */
#include "kestrune/objects.h"

#include <string>

namespace kestrune {
namespace {

// attrBool points entries at these static values, so they stay valid after it returns.
const CK_BBOOL yes = CK_TRUE;
const CK_BBOOL no = CK_FALSE;

}  // namespace

CK_RV objAttribute(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Bytes& value) {
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return CKR_CRYPTOKI_NOT_INITIALIZED;
  // The first call, with a null pValue, only asks the module for the length, and the second fills
  // the sized buffer.
  CK_ATTRIBUTE query = {type, nullptr, 0};
  CK_RV rv = p11->C_GetAttributeValue(session.handle, object, &query, 1);
  if (rv != CKR_OK) return rv;
  // The module marks a value it will not give out by this length, not by an error code.
  if (query.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_SENSITIVE;
  value.assign(query.ulValueLen, 0);
  query.pValue = value.data();
  rv = p11->C_GetAttributeValue(session.handle, object, &query, 1);
  if (rv != CKR_OK) return rv;
  if (query.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_SENSITIVE;
  // The second call may report fewer bytes than the first, so the buffer is trimmed to that
  // length.
  value.resize(query.ulValueLen);
  return CKR_OK;
}

CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t length) {
  return CK_ATTRIBUTE{type, const_cast<void*>(value), length};
}
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const Bytes& value) { return attr(type, value.data(), value.size()); }
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const std::string& value) { return attr(type, value.data(), value.size()); }
CK_ATTRIBUTE attrUlong(CK_ATTRIBUTE_TYPE type, const CK_ULONG& value) { return attr(type, &value, sizeof value); }
CK_ATTRIBUTE attrBool(CK_ATTRIBUTE_TYPE type, bool value) { return attr(type, value ? &yes : &no, sizeof yes); }

CK_RV objFind(const TokenSession& session, std::vector<CK_ATTRIBUTE> search, std::vector<CK_OBJECT_HANDLE>& found) {
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return CKR_CRYPTOKI_NOT_INITIALIZED;
  found.clear();
  CK_RV rv = p11->C_FindObjectsInit(session.handle, search.data(), search.size());
  if (rv != CKR_OK) return rv;
  // At most 64 handles come back per call, and the loop ends on the first call that returns none.
  CK_OBJECT_HANDLE batch[64];
  CK_ULONG count = 0;
  do {
    rv = p11->C_FindObjects(session.handle, batch, 64, &count);
    if (rv != CKR_OK) break;
    found.insert(found.end(), batch, batch + count);
  } while (count > 0);
  // Final runs after every successful Init, even when a batch failed, so the search is closed; the
  // batch error wins over Final's result.
  const CK_RV ended = p11->C_FindObjectsFinal(session.handle);
  return rv != CKR_OK ? rv : ended;
}

CK_RV objFindById(const TokenSession& session, CK_OBJECT_CLASS objectClass, const Bytes& id,
                  std::vector<CK_OBJECT_HANDLE>& found) {
  std::vector<CK_OBJECT_HANDLE> candidates;
  CK_RV rv = objFind(session, {attrUlong(CKA_CLASS, objectClass), attr(CKA_ID, id)}, candidates);
  found.clear();
  if (rv != CKR_OK) return rv;
  for (CK_OBJECT_HANDLE candidate : candidates) {
    Bytes value;
    // A candidate whose id cannot be read is dropped, and the result stays CKR_OK.
    if (objAttribute(session, candidate, CKA_ID, value) == CKR_OK && value == id) found.push_back(candidate);
  }
  return CKR_OK;
}

CK_RV objSecretAttribute(const TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                         SecretBytes& value) {
  value.wipe();
  // Sized by the module before the value is written: no reallocation
  // leaves a copy behind.
  return objAttribute(session, object, type, value.bytes());
}

CK_RV objCreate(const TokenSession& session, std::vector<CK_ATTRIBUTE> attributes, CK_OBJECT_HANDLE& object) {
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return p11->C_CreateObject(session.handle, attributes.data(), attributes.size(), &object);
}

CK_RV objDestroy(const TokenSession& session, CK_OBJECT_HANDLE object) {
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return p11->C_DestroyObject(session.handle, object);
}

}  // namespace kestrune
