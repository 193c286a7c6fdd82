// Adding and removing the index entry of one object, under the token's write lock.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/trace.h"
#include "module/store/index_file.h"
#include "module/store/store_file.h"
#include "module/store/token_keys.h"

namespace zud {
namespace {

enum class IndexChange { add, replace, remove };

// Opens (creating) the index of the record's type, runs `work` under the
// token's write lock and closes it again. A change of a key index, or the
// removal of a certificate (which would take its derived keys along), first
// enters the keys that the certificates stand for in the key indexes; an
// object being added has its own entry, so the key a certificate would
// stand for under its mnemonic is not entered for it.
template <class Work>
CK_RV underIndexLock(const IndexFile& sessionIndex, const ObjectRecord& record, IndexChange change, Work&& work) {
  const char* name = idxNameForType(record.type, record.keyType);
  if (!name) return CKR_GENERAL_ERROR;
  IndexFile file = sessionIndex;
  if (idxLock(file) != 0) return CKR_GENERAL_ERROR;
  const bool keyIndex = record.type == objTypePrivateKey || record.type == objTypePublicKey;
  const bool certificateRemoval = std::strcmp(name, idxCertificates) == 0 && change == IndexChange::remove;
  int rc = 0;
  if (keyIndex || certificateRemoval) {
    rc = idxKeepDerivedKeys(file, change == IndexChange::add ? record.mnemonic : nullptr);
  }
  // A token with EC keys always has a "private.key.index", even an empty
  // one: without it, a reader of the RSA-only format would take an EC
  // certificate and the ".key" file beside it for an RSA key pair and fail
  // its login on the key.
  if (rc == 0 && keyIndex && record.keyType == CKK_EC) {
    IndexFile privateKeys = file;
    rc = idxOpen(privateKeys, idxPrivateKeys, true) != 0 ? HXB_E_OPENING_INDEX_FILE : 0;
    idxClose(privateKeys);
  }
  if (rc == 0) rc = idxOpen(file, name, true) != 0 ? HXB_E_OPENING_INDEX_FILE : work(file);
  idxClose(file);
  idxUnlock(file);
  if (rc != 0) trace(1, "\tindex %s of %s: store error %d\n", name, file.directory, rc);
  if (rc == HXB_E_INDEX_FILE_FULL) return CKR_DEVICE_MEMORY;
  return rc == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

}  // namespace

int idxKeepDerivedKeys(const IndexFile& token, const char* except) {
  if (idxExists(token, idxPrivateKeys)) return 0;
  IndexFile file = token;
  std::vector<ObjectRecord> certificates;
  int count = 0;
  int rc = idxOpen(file, idxCertificates, false) != 0 ? HXB_E_OPENING_INDEX_FILE
                                                       : idxReadObject(file, certificates, count);
  idxClose(file);
  if (rc != 0) return rc;
  if (except) {
    certificates.erase(std::remove_if(certificates.begin(), certificates.end(),
                                      [&](const ObjectRecord& c) { return std::strcmp(c.mnemonic, except) == 0; }),
                       certificates.end());
  }
  const std::vector<ObjectRecord> privateKeys = tokDerivedKeys(certificates, objTypePrivateKey);
  if (privateKeys.empty()) return 0;
  // The public keys first: "private.key.index" is what makes a reader take
  // the keys from the indexes.
  rc = idxOpen(file, idxPublicKeys, true) != 0 ? HXB_E_OPENING_INDEX_FILE
                                               : idxWriteMissing(file, tokDerivedKeys(certificates, objTypePublicKey));
  idxClose(file);
  if (rc != 0) return rc;
  trace(1, "\tthe keys derived from the certificates of %s are entered in its key indexes\n", token.directory);
  return idxCreateWith(file, idxPrivateKeys, privateKeys);
}

IndexSnapshot idxSnapshot(const IndexFile& token) {
  IndexSnapshot snapshot;
  for (const char* name : {idxCertificates, idxPublicKeys, idxPrivateKeys, idxDataObjects, idxEcPublicKeys, idxEcPrivateKeys}) {
    IndexSnapshot::Saved saved;
    saved.path = std::string(token.directory) + name;
    FileRead state = fileRead(saved.path, saved.content);
    if (state == FileRead::unreadable) continue;  // nothing known to put back
    saved.existed = state == FileRead::ok;
    snapshot.indexes.push_back(std::move(saved));
  }
  return snapshot;
}

bool idxRestore(const IndexSnapshot& snapshot) {
  bool ok = true;
  for (const IndexSnapshot::Saved& saved : snapshot.indexes) {
    std::string now;
    FileRead state = fileRead(saved.path, now);
    if (!saved.existed) {
      if (state != FileRead::absent && ::unlink(saved.path.c_str()) != 0) ok = false;
    } else if (state != FileRead::ok || now != saved.content) {
      ok = idxReplaceFile(saved.path.c_str(), saved.content) && ok;
    }
  }
  return ok;
}

CK_RV idxAddObject(const IndexFile& sessionIndex, const ObjectRecord& record) {
  return underIndexLock(sessionIndex, record, IndexChange::add,
                        [&](IndexFile& file) { return idxWriteMissing(file, {record}); });
}

CK_RV idxReplaceObject(const IndexFile& sessionIndex, const ObjectRecord& current, const ObjectRecord& replacement) {
  return underIndexLock(sessionIndex, current, IndexChange::replace,
                        [&](IndexFile& file) { return idxReplaceEntry(file, current.mnemonic, &replacement); });
}

CK_RV idxDeleteObject(const IndexFile& sessionIndex, const ObjectRecord& record) {
  return underIndexLock(sessionIndex, record, IndexChange::remove,
                        [&](IndexFile& file) { return idxRemoveObject(file, record.mnemonic); });
}

}  // namespace zud
