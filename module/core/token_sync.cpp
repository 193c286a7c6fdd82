#include "module/core/token_sync.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "module/core/module_state.h"
#include "module/core/object_publish.h"
#include "module/core/sessions.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/pin.h"
#include "module/store/store_file.h"

namespace zud {
namespace {

bool isCertificate(std::int32_t type) {
  return type == objTypeCertificate || type == objTypeCertificateIssued || type == objTypeCertificateSelf;
}

// An object is the same object on disk when its kind and mnemonic are.
using ObjectKey = std::pair<int, std::string>;
ObjectKey keyOf(const ObjectRecord& record) {
  return {isCertificate(record.type) ? objTypeCertificate : record.type, record.mnemonic};
}

bool sameEntry(const IndexRecord& a, const IndexRecord& b) {
  return a.type == b.type && a.comment == b.comment && a.issuer == b.issuer && a.subject == b.subject;
}

// Whether a session may see a new object as a session opened now would.
bool visibleTo(const SessionEntry& session, const ObjectRecord& record) {
  if (record.type == objTypePrivateKey || record.type == objTypePublicKey) return session.loggedIn != 0;
  if (record.type == objTypeData) {
    std::string file = objectFilePath(record.directory, record.mnemonic, ".dat");
    return !file.empty() && fileExists(file);
  }
  return CACHE_get_certificate_by_mnemonic(moduleCache, record, nullptr) ||
         CACHE_add_certificate(moduleCache, record, nullptr) == 0;
}

// Sessions of the slot, in table order.
template <class Visit>
void forSlotSessions(const SlotEntry& slot, Visit&& visit) {
  sesForEach([&](SessionEntry& e) {
    if (e.hSession != 0 && e.slotID == slot.slotID) visit(e);
  });
}

void forgetCachedKey(const ObjectRecord& record) {
  if (record.type == objTypePrivateKey) CACHE_remove_private_key_by_mnemonic(moduleCache, record);
  if (record.type == objTypePublicKey) CACHE_remove_public_key_by_mnemonic(moduleCache, record);
}

// A private key that another process made is decrypted with the PIN of a
// logged-in session, as login does with the others.
void cacheNewPrivateKey(const SlotEntry& slot, const ObjectRecord& record) {
  if (record.type != objTypePrivateKey || CACHE_get_private_key_by_mnemonic(moduleCache, record, nullptr)) return;
  const SessionEntry* loggedIn = nullptr;
  forSlotSessions(slot, [&](SessionEntry& e) {
    if (!loggedIn && e.loggedIn) loggedIn = &e;
  });
  if (!loggedIn) return;
  PinScope pin(sesPin(*loggedIn));
  if (CACHE_add_private_key(moduleCache, record, nullptr) != CKR_OK) {
    trace(1, "\tthe new private key %s is not cached\n", record.mnemonic);
  }
}

void reconcile(SlotEntry& slot, const std::vector<ObjectRecord>& onDisk) {
  std::set<ObjectKey> present;
  for (const ObjectRecord& record : onDisk) present.insert(keyOf(record));
  std::vector<ObjectRecord> gone;
  std::map<ObjectKey, ObjectNode*> known;
  for (ObjectNode* node = slot.store.mainList.head; node; node = node->next) {
    if (!present.count(keyOf(node->object))) {
      gone.push_back(node->object);
    } else {
      known.emplace(keyOf(node->object), node);
    }
  }
  for (const ObjectRecord& record : gone) {
    trace(1, "\tobject %s is gone from the token\n", record.mnemonic);
    forgetCachedKey(record);
    objWithdraw(slot, record.handle);
  }
  for (const ObjectRecord& record : onDisk) {
    auto found = known.find(keyOf(record));
    if (found != known.end()) {
      ObjectNode* node = found->second;
      known.erase(found);  // a second entry of the same object is a new one
      if (sameEntry(node->object, record)) continue;
      ObjectRecord changed = record;
      changed.handle = node->object.handle;
      node->object = changed;
      forSlotSessions(slot, [&](SessionEntry& e) {
        if (ObjectNode* copy = getObject(e.objects, changed.handle)) copy->object = changed;
      });
      continue;
    }
    trace(1, "\tobject %s is new in the token\n", record.mnemonic);
    putObject(slot.store.mainList, record);
    cacheNewPrivateKey(slot, record);
    forSlotSessions(slot, [&](SessionEntry& e) {
      if (visibleTo(e, record)) putObject(e.objects, record);
    });
  }
}

}  // namespace

void slotSyncToken(SlotEntry& slot) {
  TokenObjects& token = slot.store;
  if (!token.loaded) return;
  const TokenStamp now = tokStamp(token.tokenIndex.directory);
  if (now == token.stamp) return;
  trace(1, "\tthe token %s has changed: reading it again\n", token.tokenIndex.directory);
  TokenRead read;
  if (int rc = objReadToken(token.tokenIndex, read)) {
    trace(1, "\tthe token %s cannot be read again: %d\n", token.tokenIndex.directory, rc);
    return;
  }
  // A change made while the indexes were read shows at the next check.
  token.stamp = now;
  reconcile(slot, read.objects);
}

}  // namespace zud
