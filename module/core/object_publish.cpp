/*
 * Builds the records of new objects and moves them into and out of the token's index and in-memory
 * lists. buildDescriptor and buildDataDescriptor fill a record from the session's token directory
 * and the template's label with its id or application. objPublish adds the index entry first, then
 * puts the record into the mainList and, when the visibility test holds, into the objects the
 * sessions see; if the index step fails, a file made by this call is removed. objWithdraw undoes
 * the in-memory part, moving running searches past the handle before anything else, and
 * objReplaceCertificate rewrites matching certificate records in place.
 */
#include "module/core/object_publish.h"

#include <cstring>

#include "common/trace.h"
#include "module/core/object_search.h"
#include "module/core/slots.h"
#include "module/core/template_dump.h"
#include "module/store/descriptor.h"
#include "module/store/index_file.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"

namespace zud {
namespace {

const void* valueOf(const CK_ATTRIBUTE* entry) { return entry ? entry->pValue : nullptr; }
// A null entry or a null pValue gives length 0. So a label with pValue null and ulValueLen 8 adds
// an empty field instead of a length with no bytes behind it.
std::size_t lengthOf(const CK_ATTRIBUTE* entry) { return entry && entry->pValue ? entry->ulValueLen : 0; }

ObjectRecord newRecord(const SessionEntry& session, CK_OBJECT_HANDLE handle, const char* mnemonic,
                       std::int32_t type) {
  ObjectRecord record;
  std::memcpy(record.directory, session.token->store.tokenIndex.directory, sizeof record.directory);
  record.handle = handle;
  std::strncpy(record.mnemonic, mnemonic, sizeof record.mnemonic - 1);
  record.type = type;
  return record;
}

void dumpEntry(const CK_ATTRIBUTE* entry) {
  if (entry) dumpTemplate(entry, 1);
}

// Offers the record to the mainList of its type.
void addToMainList(TokenObjects& token, const ObjectRecord& record) {
  addCertificateObject(token, record);
  addPublicKeyObject(token, record);
  addPrivateKeyObject(token, record);
  addDataObject(token, record);
}

}  // namespace

ObjectRecord buildDescriptor(const SessionEntry& session, CK_OBJECT_HANDLE handle, const char* mnemonic,
                             const CK_ATTRIBUTE* label, const CK_ATTRIBUTE* id, std::int32_t type,
                             const std::string& issuer, const std::vector<unsigned char>& subject) {
  trace(1, "\tbuildDescriptor\n\n");
  dumpEntry(label);
  dumpEntry(id);
  ObjectRecord record = newRecord(session, handle, mnemonic, type);
  record.comment = descBuild(valueOf(label), lengthOf(label), descId, valueOf(id), lengthOf(id));
  record.issuer = issuer;
  record.subject = subject;
  return record;
}

ObjectRecord buildDataDescriptor(const SessionEntry& session, CK_OBJECT_HANDLE handle, const char* mnemonic,
                                 const CK_ATTRIBUTE* label, const CK_ATTRIBUTE* application) {
  ObjectRecord record = newRecord(session, handle, mnemonic, objTypeData);
  record.comment =
      descBuild(valueOf(label), lengthOf(label), descApplication, valueOf(application), lengthOf(application));
  return record;
}

bool objVisibleOnCreate(const Token& token, const ObjectRecord& record) {
  // A private key created before login is written and indexed but kept out of the session-visible
  // objects. Every other type shows up at once.
  return record.type != objTypePrivateKey || tokUserLoggedIn(token);
}

ObjectFile objFileBefore(const char* directory, const char* mnemonic, std::int32_t type) {
  const std::string path = objectFilePath(directory, mnemonic, objectFileEnding(type));
  return !path.empty() && fileExists(path) ? ObjectFile::existedBefore : ObjectFile::madeNow;
}

void objReplaceCertificate(SlotEntry& slot, const ObjectRecord& renewed) {
  const auto renew = [&renewed](ObjectList& list) {
    for (ObjectNode* node = firstObject(list); node; node = node->next) {
      ObjectRecord& record = node->object;
      if (isCertificate(record.type) && std::strcmp(record.mnemonic, renewed.mnemonic) == 0) {
        // Only the IndexRecord part of each record is assigned, so fields that ObjectRecord adds
        // beyond it keep their values. The handle matches either way, because the renewal gave the
        // new record the old handle.
        static_cast<IndexRecord&>(record) = renewed;
      }
    }
  };
  // Both lists are walked because a certificate can sit in the mainList without being in the
  // visible objects.
  renew(slot.token.store.mainList);
  renew(slot.token.objects);
}

CK_RV objIndexResult(CK_RV indexRv) {
  // CKR_OK and CKR_DEVICE_MEMORY pass through unchanged; any other code, for example
  // CKR_FUNCTION_FAILED, becomes CKR_DEVICE_ERROR.
  if (indexRv == CKR_OK || indexRv == CKR_DEVICE_MEMORY) return indexRv;
  return CKR_DEVICE_ERROR;
}

CK_RV objPublish(SessionEntry& session, const ObjectRecord& record, ObjectFile file,
                 const PublishVisibility& visible) {
  CK_SLOT_ID slotID = sesFindSlotIDBySessionHandle(session.hSession);
  SlotEntry* slot = slotID ? slotFindEntryBySlotId(slotID) : nullptr;
  // Slot ID 0 means the session handle has no slot. A nonzero ID whose slot entry is gone gives
  // CKR_SLOT_ID_INVALID instead.
  CK_RV rv = slotID == 0 ? CKR_SESSION_HANDLE_INVALID : !slot ? CKR_SLOT_ID_INVALID : CKR_OK;
  // A label, id or application too long for an index line is the caller's
  // value, not a fault of the token.
  if (rv == CKR_OK && idxFormatEntry(record).empty()) rv = CKR_ATTRIBUTE_VALUE_INVALID;
  // The index entry is added before any list is touched, so a failure here leaves the lists as
  // they were and only the file to undo.
  if (rv == CKR_OK) rv = objIndexResult(idxAddObject(session.token->store.tokenIndex, record));
  if (rv != CKR_OK) {
    trace(1, "\tthe object %s is not published: %ld\n", record.mnemonic, static_cast<long>(rv));
    if (file == ObjectFile::madeNow) remove_object_file(record);
    return rv;
  }
  // No step after the index entry can fail, so a record whose index entry exists is always in the
  // mainList as well.
  addToMainList(slot->token.store, record);
  if (visible(slot->token, record)) putObject(slot->token.objects, record);
  return CKR_OK;
}

void objWithdraw(SlotEntry& slot, CK_OBJECT_HANDLE handle) {
  // Cursors are moved first because a search may be standing on the node that delObject is about
  // to take out of the list.
  findStepPastInToken(slot.token, [handle](const ObjectRecord& record) { return record.handle == handle; });
  delObject(slot.token.objects, getObject(slot.token.objects, handle));
  removeObject(slot.token.store, handle);
}

}  // namespace zud
