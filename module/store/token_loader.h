// A token's objects in memory: the slot's mainList, loaded from the index
// files, and the copies of them that the token's sessions see.
//
// mainList holds every object of the token. What the sessions see holds the
// token's readable certificates and data objects, and its keys while the
// user is logged in.
#pragma once

#include <sys/types.h>

#include <array>
#include <vector>

#include "include/cryptoki.h"
#include "module/store/index_file.h"
#include "module/store/object_cache.h"
#include "module/store/object_list.h"

namespace zud {

// What identifies one file's version: a writer replaces a file by rename
// (a new inode) or at least changes its size or time.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  time_t seconds = 0;
  long nanoseconds = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
           nanoseconds == o.nanoseconds;
  }
};

// The versions of a token's indexes and "tokauth": a cheap check of
// whether another process has changed the token.
struct TokenStamp {
  std::array<FileStamp, 7> files;
  bool operator==(const TokenStamp& o) const { return files == o.files; }
  bool operator!=(const TokenStamp& o) const { return !(*this == o); }
};
TokenStamp tokStamp(const char* directory);

// The store part of a slot record.
struct TokenObjects {
  IndexFile tokenIndex;  // its directory is the token directory
  bool loaded = false;   // set once every index has been read
  std::vector<ObjectRecord> loadedCertificates;
  std::vector<ObjectRecord> loadedPrivateKeys;
  std::vector<ObjectRecord> loadedPublicKeys;
  std::vector<ObjectRecord> loadedDataObjects;
  ObjectList mainList;
  TokenStamp stamp;  // the token's files as mainList was last made from them
};

// A token's indexes as read: each index's records (with new handles) and the
// token's objects in the order mainList takes them.
struct TokenRead {
  std::vector<ObjectRecord> certificates, privateKeys, publicKeys, dataObjects;
  std::vector<ObjectRecord> objects;
};

// Reads the token's indexes (after undoing a PIN change that died part-way):
// 0, or the failures of objAddToMainList.
int objReadToken(const IndexFile& tokenIndex, TokenRead& read);

int objInitializeMainList(TokenObjects& token);

// Reads the token's indexes into mainList, once per module lifetime: 0;
// CKR_GENERAL_ERROR when "index" cannot be opened; HXB_E_OPENING_INDEX_FILE
// when an index cannot be opened; HXB_E_LOADING_INDEX when one
// cannot be read. A failed load leaves the token unloaded, so the next
// listing of the slots tries again.
int objAddToMainList(TokenObjects& token, CK_FLAGS tokenFlags);

// The second half of objAddToMainList, for a caller that read the indexes
// itself (outside the module lock): mainList and the loaded arrays take the
// records read, and the token counts as loaded from the files of `stamp`.
void objInstallToken(TokenObjects& token, TokenRead& read, const TokenStamp& stamp);

// Empties mainList and frees the loaded arrays.
int objFinalizeMainList(TokenObjects& token);

// Put a new object into mainList when its type matches the function.
int addCertificateObject(TokenObjects& token, const ObjectRecord& record);
int addPublicKeyObject(TokenObjects& token, const ObjectRecord& record);
int addPrivateKeyObject(TokenObjects& token, const ObjectRecord& record);
int addDataObject(TokenObjects& token, const ObjectRecord& record);
int removeObject(TokenObjects& token, CK_OBJECT_HANDLE handle);

// Fill the list of what sessions see from mainList. loadFileObjects adds
// the certificates and data objects whose file is there that the list does
// not hold yet, none of them parsed (a certificate is parsed when a caller
// first reads it), and returns how many it left out for want of a file;
// the others add every key of a kind.
int loadFileObjects(const TokenObjects& token, ObjectList& objects);
int loadPrivateKeyObjects(const TokenObjects& token, ObjectList& objects);
int loadPublicKeyObjects(const TokenObjects& token, ObjectList& objects);

// Remove the keys of a kind from that list.
int unloadPrivateKeyObjects(ObjectList& objects);
int unloadPublicKeyObjects(ObjectList& objects);

}  // namespace zud
