// Adding and removing the index entry of one object, under the index lock.
#include "common/trace.h"
#include "module/store/index_file.h"

namespace zud {
namespace {

// Opens (creating) the index of the record's type, runs `work` under its
// lock and closes it again.
template <class Work>
CK_RV underIndexLock(const IndexFile& sessionIndex, const ObjectRecord& record, Work&& work) {
  const char* name = idxNameForType(record.type);
  if (!name) return CKR_GENERAL_ERROR;
  IndexFile file = sessionIndex;
  if (idxLock(file) != 0) return CKR_GENERAL_ERROR;
  int rc = idxOpen(file, name, true) != 0 ? HXB_E_OPENING_INDEX_FILE : work(file);
  idxClose(file);
  idxUnlock(file);
  if (rc != 0) trace(1, "\tindex %s of %s: store error %d\n", name, file.directory, rc);
  if (rc == HXB_E_INDEX_FILE_FULL) return CKR_DEVICE_MEMORY;
  return rc == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

}  // namespace

CK_RV idxAddObject(const IndexFile& sessionIndex, const ObjectRecord& record) {
  return underIndexLock(sessionIndex, record, [&](IndexFile& file) {
    int found = 0;
    int rc = idxFindObject(file, record.mnemonic, found);
    if (rc != 0 || found) return rc;
    return idxWriteObject(file, record);
  });
}

CK_RV idxReplaceObject(const IndexFile& sessionIndex, const ObjectRecord& current, const ObjectRecord& replacement) {
  return underIndexLock(sessionIndex, current,
                        [&](IndexFile& file) { return idxReplaceEntry(file, current.mnemonic, &replacement); });
}

CK_RV idxDeleteObject(const IndexFile& sessionIndex, const ObjectRecord& record) {
  return underIndexLock(sessionIndex, record,
                        [&](IndexFile& file) { return idxRemoveObject(file, record.mnemonic); });
}

}  // namespace zud
