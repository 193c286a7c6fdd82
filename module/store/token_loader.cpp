/*
 * Builds a token's in-memory object list from its index files, and fills the session-visible lists
 * from that list. objReadToken reads every index into a TokenRead, and objInstallToken moves that
 * into the TokenObjects and marks it loaded. objAddToMainList joins the two, after first taking a
 * stamp of the token's files. objInitializeMainList empties everything so the next
 * objAddToMainList reads afresh, while the load and unload functions copy records of one kind from
 * mainList into a session list or delete them from it.
 */
#include "module/store/token_loader.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <unordered_set>

#include "common/trace.h"
#include "module/store/object_files.h"
#include "module/store/pin_journal.h"
#include "module/store/store_file.h"
#include "module/store/token_keys.h"

namespace zud {
namespace {

// Reads one index whole into `records`. No lock: writers replace an index
// by rename, so the file read is always a whole one.
int readIndex(IndexFile& file, const char* name, std::vector<ObjectRecord>& records, int openFailure) {
  // The caller picks the open failure: CKR_GENERAL_ERROR for the certificate index, which is
  // always read, and HXB_E_OPENING_INDEX_FILE for the optional ones. Any read failure becomes
  // HXB_E_LOADING_INDEX.
  if (idxOpen(file, name, false) != 0) return openFailure;
  int count = 0;
  trace(1, "\tobjAddToMainList: reading count\n");
  int rc = idxReadCount(file, count);
  if (rc == 0) {
    trace(1, "\tobjAddToMainList: reading all objects\n");
    rc = idxReadObject(file, records, count);
  }
  idxClose(file);
  return rc == 0 ? 0 : HXB_E_LOADING_INDEX;
}

void putAll(ObjectList& list, const std::vector<ObjectRecord>& records) {
  for (const ObjectRecord& record : records) putObject(list, record);
}

int unloadTypes(ObjectList& objects, bool (*matches)(std::int32_t)) {
  for (ObjectNode* node = objects.head; node;) {
    // The next node is taken before delObject, so the walk continues past a node that was removed.
    ObjectNode* next = node->next;
    if (matches(node->object.type)) delObject(objects, node);
    node = next;
  }
  return 0;
}

int loadType(const TokenObjects& token, ObjectList& objects, std::int32_t type) {
  for (ObjectNode* node = token.mainList.head; node; node = node->next) {
    if (node->object.type == type) putObject(objects, node->object);
  }
  return 0;
}

}  // namespace

int objInitializeMainList(TokenObjects& token) {
  trace(1, "\tobjInitializeMainList\n");
  // Clearing loaded makes the next objAddToMainList read the indexes again instead of returning at
  // once.
  token.loaded = false;
  token.loadedCertificates.clear();
  token.loadedPrivateKeys.clear();
  token.loadedPublicKeys.clear();
  token.loadedDataObjects.clear();
  while (token.mainList.head) delObject(token.mainList, token.mainList.head);
  return 0;
}

TokenStamp tokStamp(const char* directory) {
  TokenStamp stamp;
  // There are seven names, one per slot of stamp.files, in a fixed order. A missing file keeps a
  // default FileStamp whose exists is false, so a file appearing or disappearing also changes the
  // stamp.
  const char* names[] = {idxCertificates, idxPrivateKeys, idxPublicKeys, idxDataObjects,
                         idxEcPrivateKeys, idxEcPublicKeys, "tokauth"};
  for (std::size_t i = 0; i < stamp.files.size(); ++i) {
    struct stat st {};
    FileStamp& f = stamp.files[i];
    if (::stat((std::string(directory) + names[i]).c_str(), &st) != 0) continue;
    f = FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
  return stamp;
}

int objReadToken(const IndexFile& tokenIndex, TokenRead& read) {
  // This is a copy, because readIndex opens and closes the IndexFile it is given and tokenIndex is
  // const.
  IndexFile index = tokenIndex;
  // A PIN change that died part-way is undone before anything is read.
  journalRecover(index.directory);
  read = TokenRead{};
  trace(1, "\tobjAddToMainList: read certificate index\n");
  int rc = readIndex(index, idxCertificates, read.certificates, CKR_GENERAL_ERROR);
  if (rc != 0) return rc;

  trace(1, "\tobjAddToMainList: read private key index\n");
  bool hasPrivateKeyIndex = idxExists(index, idxPrivateKeys);
  if (hasPrivateKeyIndex) {
    rc = readIndex(index, idxPrivateKeys, read.privateKeys, HXB_E_OPENING_INDEX_FILE);
    if (rc != 0) return rc;
  }
  trace(1, "\tobjAddToMainList: read public key index\n");
  if (idxExists(index, idxPublicKeys)) {
    rc = readIndex(index, idxPublicKeys, read.publicKeys, HXB_E_OPENING_INDEX_FILE);
    if (rc != 0) return rc;
  }
  trace(1, "\tobjAddToMainList: read data index\n");
  if (idxExists(index, idxDataObjects)) {
    rc = readIndex(index, idxDataObjects, read.dataObjects, HXB_E_OPENING_INDEX_FILE);
    if (rc != 0) return rc;
  }

  std::vector<ObjectRecord> ecPrivateKeys, ecPublicKeys;
  // These mnemonics are collected so the certificate derivation below does not also turn an EC
  // key's certificate into a key pair.
  std::set<std::string> ecMnemonics;
  for (const auto& ec : {std::make_pair(idxEcPrivateKeys, &ecPrivateKeys),
                         std::make_pair(idxEcPublicKeys, &ecPublicKeys)}) {
    if (!idxExists(index, ec.first)) continue;
    rc = readIndex(index, ec.first, *ec.second, HXB_E_OPENING_INDEX_FILE);
    if (rc != 0) return rc;
    for (ObjectRecord& key : *ec.second) {
      key.keyType = CKK_EC;
      ecMnemonics.insert(key.mnemonic);
    }
  }

  std::vector<ObjectRecord>& objects = read.objects;
  // Objects are ordered as certificates, RSA keys (listed or derived), EC private keys, EC public
  // keys, then data objects. For example, take a token with no private key index, certificates A
  // and B that both have ".key" files, B also in an EC index, and a public key index listing A and
  // C. The result is certA, certB, privA, pubA, pubC, then the EC keys, then the data objects.
  objects = read.certificates;
  if (hasPrivateKeyIndex) {
    objects.insert(objects.end(), read.privateKeys.begin(), read.privateKeys.end());
    objects.insert(objects.end(), read.publicKeys.begin(), read.publicKeys.end());
  } else {
    // A token without a private key index keeps its keys beside the
    // certificates: a certificate with a ".key" file of its mnemonic also
    // stands for a private and a public key object.
    std::set<std::string> derived;
    for (const ObjectRecord& certificate : read.certificates) {
      // The ".key" file of an EC key's certificate is that EC key.
      if (!tokCertificateHasKey(certificate) || ecMnemonics.count(certificate.mnemonic)) continue;
      ObjectRecord key = certificate;
      // Each derived object takes its own handle from getNewHandle, two per certificate, rather
      // than the certificate's handle.
      key.handle = getNewHandle();
      key.type = objTypePrivateKey;
      objects.push_back(key);
      key.handle = getNewHandle();
      key.type = objTypePublicKey;
      objects.push_back(key);
      derived.insert(certificate.mnemonic);
    }
    // A public key listed on its own (created in a token that has no private
    // key yet) is kept too, unless a certificate already stands for it.
    for (const ObjectRecord& publicKey : read.publicKeys) {
      if (!derived.count(publicKey.mnemonic)) objects.push_back(publicKey);
    }
  }
  // Elliptic-curve keys are listed in indexes of their own, whatever the
  // layout of the RSA keys.
  for (std::vector<ObjectRecord>* keys : {&ecPrivateKeys, &ecPublicKeys}) {
    objects.insert(objects.end(), keys->begin(), keys->end());
  }
  // Derived keys go only into objects. read.privateKeys and read.publicKeys hold the keys that
  // indexes list, plus the EC ones.
  read.privateKeys.insert(read.privateKeys.end(), ecPrivateKeys.begin(), ecPrivateKeys.end());
  read.publicKeys.insert(read.publicKeys.end(), ecPublicKeys.begin(), ecPublicKeys.end());
  // Data objects are listed in their own index whatever the keys' layout.
  objects.insert(objects.end(), read.dataObjects.begin(), read.dataObjects.end());
  return 0;
}

int objAddToMainList(TokenObjects& token, CK_FLAGS tokenFlags) {
  trace(1, "\tobjAddToMainList: force is %d\n", 0);
  trace(1, "objAddToMainList: flags is %ld\n", static_cast<long>(tokenFlags));
  // The token is loaded once: later calls return 0 without touching the files until
  // objInitializeMainList clears the flag.
  if (token.loaded) return 0;
  // The stamp is taken before the read, so a write that lands during the read leaves token.stamp
  // different from the files' current stamp.
  const TokenStamp stamp = tokStamp(token.tokenIndex.directory);
  TokenRead read;
  // On failure nothing is installed and loaded stays false.
  if (int rc = objReadToken(token.tokenIndex, read)) return rc;
  objInstallToken(token, read, stamp);
  return 0;
}

void objInstallToken(TokenObjects& token, TokenRead& read, const TokenStamp& stamp) {
  // mainList takes records in the order of read.objects. The four per-index vectors are then moved
  // out, leaving read's vectors moved-from.
  putAll(token.mainList, read.objects);
  token.loadedCertificates = std::move(read.certificates);
  token.loadedPrivateKeys = std::move(read.privateKeys);
  token.loadedPublicKeys = std::move(read.publicKeys);
  token.loadedDataObjects = std::move(read.dataObjects);
  token.stamp = stamp;
  // loaded is set last, after mainList and the arrays are in place.
  token.loaded = true;
}

int objFinalizeMainList(TokenObjects& token) {
  trace(1, "\tobjFinalizeMainList\n");
  return objInitializeMainList(token);
}

int addCertificateObject(TokenObjects& token, const ObjectRecord& record) {
  // A record of any other type is dropped; each add function returns 0 either way.
  if (isCertificate(record.type)) putObject(token.mainList, record);
  return 0;
}
int addPublicKeyObject(TokenObjects& token, const ObjectRecord& record) {
  if (record.type == objTypePublicKey) putObject(token.mainList, record);
  return 0;
}
int addPrivateKeyObject(TokenObjects& token, const ObjectRecord& record) {
  if (record.type == objTypePrivateKey) putObject(token.mainList, record);
  return 0;
}
int addDataObject(TokenObjects& token, const ObjectRecord& record) {
  if (record.type == objTypeData) putObject(token.mainList, record);
  return 0;
}

int removeObject(TokenObjects& token, CK_OBJECT_HANDLE handle) {
  delObject(token.mainList, getObject(token.mainList, handle));
  return 0;
}

int loadFileObjects(const TokenObjects& token, ObjectList& objects) {
  int missing = 0;
  // The certificates first, then the data objects: a walk meets the data
  // objects first, as sessions always have.
  for (const bool certificates : {true, false}) {
    for (ObjectNode* node = token.mainList.head; node; node = node->next) {
      const std::int32_t type = node->object.type;
      // The check skips nodes outside this pass's type and handles the list already holds, so a
      // repeated call adds only objects that are new.
      if ((certificates ? !isCertificate(type) : type != objTypeData) || getObject(objects, node->object.handle)) {
        continue;
      }
      const std::string file =
          objectFilePath(node->object.directory, node->object.mnemonic, certificates ? ".d0" : ".dat");
      // An empty path counts as a missing file. For example, a mainList holding cert1 with its
      // ".d0", cert2 without one, and data1 already in the list adds cert1 and returns 1.
      if (!file.empty() && fileExists(file)) {
        putObject(objects, node->object);
      } else {
        ++missing;
      }
    }
  }
  return missing;
}

int loadPrivateKeyObjects(const TokenObjects& token, ObjectList& objects) {
  trace(1, "\tloading private key objects ...\n\n");
  return loadType(token, objects, objTypePrivateKey);
}

int loadPublicKeyObjects(const TokenObjects& token, ObjectList& objects) {
  return loadType(token, objects, objTypePublicKey);
}

int unloadPrivateKeyObjects(ObjectList& objects) {
  // A lambda with no captures converts to the function pointer that unloadTypes takes.
  return unloadTypes(objects, [](std::int32_t t) { return t == objTypePrivateKey; });
}
int unloadPublicKeyObjects(ObjectList& objects) {
  return unloadTypes(objects, [](std::int32_t t) { return t == objTypePublicKey; });
}

}  // namespace zud
