#include "module/core/token_sync.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/module_state.h"
#include "module/core/object_publish.h"
#include "module/core/sessions.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"

namespace zud {
namespace {

// An object is the same object on disk when its kind and mnemonic are.
using ObjectKey = std::pair<int, std::string>;
ObjectKey keyOf(const ObjectRecord& record) {
  return {isCertificate(record.type) ? objTypeCertificate : record.type, record.mnemonic};
}

bool sameEntry(const IndexRecord& a, const IndexRecord& b) {
  return a.type == b.type && a.comment == b.comment && a.issuer == b.issuer && a.subject == b.subject;
}

// What the lists were made from, taken out of the tables under the module
// lock for a read without it.
struct SyncStart {
  IndexFile tokenIndex;
  TokenStamp stamp;
  std::set<ObjectKey> known;
};

void takeStart(const SlotEntry& slot, SyncStart& start) {
  start.tokenIndex = slot.token.store.tokenIndex;
  start.stamp = slot.token.store.stamp;
  for (ObjectNode* node = slot.token.store.mainList.head; node; node = node->next) start.known.insert(keyOf(node->object));
}

// Whether the file of a new certificate or data object is there, looked at
// ahead (nothing is parsed or decrypted before it is used).
using PreparedObjects = std::map<ObjectKey, bool>;

// The token's files as read now.
struct SyncRead {
  TokenStamp stamp;  // taken before the indexes were read
  int rc = 0;        // objReadToken's result
  TokenRead read;
  PreparedObjects prepared;
};

// The file of an object shown by its file (a certificate, a data object),
// or "" for the other kinds.
std::string shownFile(const ObjectRecord& record) {
  if (isCertificate(record.type)) return objectFilePath(record.directory, record.mnemonic, ".d0");
  if (record.type == objTypeData) return objectFilePath(record.directory, record.mnemonic, ".dat");
  return std::string();
}

bool fileThere(const ObjectRecord& record) {
  const std::string file = shownFile(record);
  return !file.empty() && fileExists(file);
}

void prepareNewObjects(const SyncStart& start, SyncRead& now) {
  for (const ObjectRecord& record : now.read.objects) {
    const ObjectKey key = keyOf(record);
    if (start.known.count(key) || shownFile(record).empty()) continue;
    now.prepared[key] = fileThere(record);
  }
}

// Whether the token changed since `start`; when it did, its indexes are in
// `now`, with the files of the new objects. Reads files only.
bool readChange(const SyncStart& start, SyncRead& now) {
  now.stamp = tokStamp(start.tokenIndex.directory);
  if (now.stamp == start.stamp) return false;
  trace(1, "\tthe token %s has changed: reading it again\n", start.tokenIndex.directory);
  now.rc = objReadToken(start.tokenIndex, now.read);
  if (now.rc == 0) prepareNewObjects(start, now);
  return true;
}

void forgetCachedKey(Token& token, const ObjectRecord& record) {
  if (record.type == objTypePrivateKey) CACHE_remove_private_key_by_mnemonic(&token.cache, record);
  if (record.type == objTypePublicKey) CACHE_remove_public_key_by_mnemonic(&token.cache, record);
}

// Whether a new certificate or data object can be shown, as a session
// opened now would show it: its file is there.
bool readable(const ObjectRecord& record, const bool* prepared) { return prepared ? *prepared : fileThere(record); }

void addNewObject(SlotEntry& slot, const ObjectRecord& record, const bool* prepared) {
  trace(1, "\tobject %s is new in the token\n", record.mnemonic);
  Token& token = slot.token;
  putObject(token.store.mainList, record);
  const bool isKey = record.type == objTypePrivateKey || record.type == objTypePublicKey;
  // Without sessions the token shows nothing; the next opening shows it.
  const bool shown = isKey ? token.loggedIn : readable(record, prepared);
  if (shown && token.sessionCount != 0) putObject(token.objects, record);
}

void reconcile(SlotEntry& slot, const std::vector<ObjectRecord>& onDisk, PreparedObjects& prepared) {
  std::set<ObjectKey> present;
  for (const ObjectRecord& record : onDisk) present.insert(keyOf(record));
  std::vector<ObjectRecord> gone;
  std::map<ObjectKey, ObjectNode*> known;
  for (ObjectNode* node = slot.token.store.mainList.head; node; node = node->next) {
    if (!present.count(keyOf(node->object))) {
      gone.push_back(node->object);
    } else {
      known.emplace(keyOf(node->object), node);
    }
  }
  for (const ObjectRecord& record : gone) {
    trace(1, "\tobject %s is gone from the token\n", record.mnemonic);
    forgetCachedKey(slot.token, record);
    objWithdraw(slot, record.handle);
  }
  for (const ObjectRecord& record : onDisk) {
    auto found = known.find(keyOf(record));
    if (found == known.end()) {
      auto ahead = prepared.find(keyOf(record));
      addNewObject(slot, record, ahead == prepared.end() ? nullptr : &ahead->second);
      continue;
    }
    ObjectNode* node = found->second;
    known.erase(found);  // a second entry of the same object is a new one
    if (sameEntry(node->object, record)) continue;
    ObjectRecord changed = record;
    changed.handle = node->object.handle;
    node->object = changed;
    if (ObjectNode* shown = getObject(slot.token.objects, changed.handle)) shown->object = changed;
  }
}

// Reads without the module lock twice at most; a token that changed again
// while it was read each time is then read under the lock, where no other
// thread of this process can write it meanwhile.
constexpr int unlockedReads = 2;

}  // namespace

void slotSyncToken(SlotEntry& slot) {
  TokenObjects& token = slot.token.store;
  for (int attempt = 0;; ++attempt) {
    // The cheap check stays under the lock: most calls find no change.
    if (!token.loaded || tokStamp(token.tokenIndex.directory) == token.stamp) return;
    SyncStart start;
    takeStart(slot, start);
    SyncRead now;
    const bool unlocked = attempt < unlockedReads;
    bool changed = false;
    if (unlocked) {
      ModuleUnlocked outside;
      changed = outside.run([&] { return readChange(start, now); });
      // Another thread has taken a change in meanwhile: the lists are at
      // least as new as this read.
      if (changed && token.stamp != start.stamp) return;
      // A write while the indexes were read, by another process or by a
      // thread of this one (whose objects are in the lists already): the
      // read may miss it, so it is made again.
      if (changed && tokStamp(start.tokenIndex.directory) != now.stamp) continue;
    } else {
      changed = readChange(start, now);
    }
    if (!changed) return;
    if (now.rc != 0) {
      trace(1, "\tthe token %s cannot be read again: %d\n", start.tokenIndex.directory, now.rc);
      return;
    }
    // A change made by another process while the indexes were read shows
    // at the next check.
    token.stamp = now.stamp;
    reconcile(slot, now.read.objects, now.prepared);
    return;
  }
}

int slotLoadToken(SlotEntry& slot) {
  TokenObjects& token = slot.token.store;
  for (int attempt = 0; attempt < unlockedReads && !token.loaded; ++attempt) {
    const IndexFile index = token.tokenIndex;
    TokenStamp stamp;
    TokenRead read;
    ModuleUnlocked outside;
    const int rc = outside.run([&] {
      stamp = tokStamp(index.directory);
      return objReadToken(index, read);
    });
    if (token.loaded) break;  // by another thread meanwhile
    if (rc != 0) return rc;
    if (tokStamp(index.directory) != stamp) continue;
    objInstallToken(token, read, stamp);
  }
  // Loaded now (it then only traces), or read under the lock.
  return objAddToMainList(token, slot.tokenInfo.flags);
}

}  // namespace zud
