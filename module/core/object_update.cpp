#include "module/core/object_update.h"

#include "common/trace.h"
#include "module/core/object_publish.h"
#include "module/core/session_slot.h"
#include "module/core/template_dump.h"
#include "module/core/token_write.h"
#include "module/store/descriptor.h"
#include "module/store/index_file.h"
#include "module/store/template_limits.h"

namespace zud {
namespace {

constexpr int objectHandleInvalidCode = 130;

// A descriptor field as it stands, as a template entry over `storage`. A bare
// descriptor of another program is the label as a whole; its closing NUL
// does not belong to the label. Values of the module's own fields keep
// every byte, trailing NULs included.
CK_ATTRIBUTE currentField(const ObjectRecord& object, const char* key, CK_ATTRIBUTE_TYPE type,
                          std::vector<unsigned char>& storage) {
  storage.clear();
  if (descField(object.comment, key, storage) && storage == object.comment) {
    while (!storage.empty() && storage.back() == '\0') storage.pop_back();
  }
  return CK_ATTRIBUTE{type, storage.data(), static_cast<CK_ULONG>(storage.size())};
}

// Gives the record with that handle the new descriptor, wherever it is held.
void replaceDescriptor(ObjectList& list, CK_OBJECT_HANDLE handle, const std::vector<unsigned char>& comment) {
  if (ObjectNode* node = getObject(list, handle)) node->object.comment = comment;
}

}  // namespace

CK_RV objSetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                           CK_ULONG ulCount) {
  trace(1, "\tthe object's handle is %ld\n", static_cast<long>(hObject));
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  CK_RV rv = sesResolveWritable(hSession, session, slot);
  if (rv != CKR_OK) return rv;
  if (!pTemplate && ulCount != 0) return CKR_ARGUMENTS_BAD;
  if (CK_RV lengths = templateCheckLengths(pTemplate, ulCount)) return lengths;
  dumpTemplate(pTemplate, ulCount);

  const CK_ATTRIBUTE* label = nullptr;
  const CK_ATTRIBUTE* id = nullptr;
  bool subject = false;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    switch (pTemplate[i].type) {
      case CKA_LABEL: label = &pTemplate[i]; break;
      case CKA_ID: id = &pTemplate[i]; break;
      case CKA_SUBJECT: subject = true; break;
      default: return CKR_ATTRIBUTE_TYPE_INVALID;
    }
  }
  // The index entry is replaced under the token's write lock.
  TokenWrite write;
  if ((rv = write.begin(hSession, session, slot)) != CKR_OK) return rv;
  ObjectNode* node = getObject(session->token->objects, hObject);
  if (!node) {
    trace(1, "\tfails with error %d\n", objectHandleInvalidCode);
    return CKR_OBJECT_HANDLE_INVALID;
  }
  trace(1, "      object handle is %ld\n", static_cast<long>(hObject));
  const ObjectRecord& object = node->object;
  // Data objects have an application in place of an identifier, and no CKA_ID.
  const bool data = object.type == objTypeData;
  if (data && id) return CKR_ATTRIBUTE_TYPE_INVALID;
  if (subject) return CKR_OK;  // the subject is fixed by the object's file

  std::vector<unsigned char> labelNow, secondNow;
  CK_ATTRIBUTE currentLabel = currentField(object, descLabel, CKA_LABEL, labelNow);
  if (!label) label = &currentLabel;
  ObjectRecord replacement;
  if (data) {
    CK_ATTRIBUTE application = currentField(object, descApplication, CKA_APPLICATION, secondNow);
    replacement = buildDataDescriptor(*session, object.handle, object.mnemonic, label, &application);
  } else {
    CK_ATTRIBUTE currentId = currentField(object, descId, CKA_ID, secondNow);
    replacement = buildDescriptor(*session, object.handle, object.mnemonic, label, id ? id : &currentId, object.type,
                                  object.issuer, object.subject);
  }

  if (idxFormatEntry(replacement).empty()) return CKR_ATTRIBUTE_VALUE_INVALID;  // too long for an index line
  rv = objIndexResult(idxReplaceObject(session->token->store.tokenIndex, object, replacement));
  if (rv != CKR_OK) return rv;
  replaceDescriptor(slot->token.store.mainList, hObject, replacement.comment);
  replaceDescriptor(slot->token.objects, hObject, replacement.comment);
  return CKR_OK;
}

}  // namespace zud
