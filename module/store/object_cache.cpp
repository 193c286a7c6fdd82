/*
 * Caches parsed certificates and keys by kind and mnemonic. Entries live in a std::list whose
 * front is newest and which owns each object. byName holds pointers to those list nodes, appended
 * in insertion order so the back is newest; the pointers stay valid because list nodes never move.
 * The add functions read a file through the object_files readers and the put functions take an
 * object already read; both insert through insert(). Removal only clears valid, and only
 * CACHE_drop_private_keys and cacheDestroy free objects.
 */
#include "module/store/object_cache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "common/trace.h"
#include "module/store/object_files.h"

namespace zud {
namespace {

// The key of an entry in Cache::byName: its kind and mnemonic.
std::string nameOf(int kind, const char* mnemonic) {
  // The kind digit comes first, so one mnemonic has a separate key per kind: kind 3 with
  // "0a1b2c3d" gives "30a1b2c3d".
  std::string name(1, static_cast<char>('0' + kind));
  name.append(mnemonic, ::strnlen(mnemonic, mnemonicSize));
  return name;
}

// The newest valid entry of that kind and mnemonic.
CacheEntry* lookup(Cache* cache, int kind, const char* mnemonic) {
  if (!cache) return nullptr;
  auto found = cache->byName.find(nameOf(kind, mnemonic));
  if (found == cache->byName.end()) return nullptr;
  // Walks from the back of the vector, the newest entry, and skips invalidated ones.
  for (auto entry = found->second.rbegin(); entry != found->second.rend(); ++entry) {
    if ((*entry)->valid) return *entry;
  }
  return nullptr;
}

CacheEntry* insert(Cache* cache, int kind, const ObjectRecord& record) {
  try {
    std::vector<CacheEntry*>& named = cache->byName[nameOf(kind, record.mnemonic)];
    // Reserving before the list insert means the later push_back cannot throw. An allocation
    // failure therefore never leaves a list entry that is not indexed.
    named.reserve(named.size() + 1);
    cache->entries.emplace_front();
    CacheEntry& entry = cache->entries.front();
    entry.kind = kind;
    std::memcpy(entry.mnemonic, record.mnemonic, mnemonicSize);
    // The terminator is forced in case the record's mnemonic fills the array.
    entry.mnemonic[mnemonicSize - 1] = '\0';
    entry.valid = 1;
    // The pointer stays good as long as the list node exists.
    named.push_back(&entry);
    return &entry;
  } catch (const std::bad_alloc&) {
    trace(5, "\tthe cache has no memory left for %s\n", record.mnemonic);
    return nullptr;
  }
}

// Invalidates the newest entry of that kind and mnemonic, valid or not.
int invalidate(Cache* cache, int kind, const ObjectRecord& record) {
  if (!cache) return 0;
  auto found = cache->byName.find(nameOf(kind, record.mnemonic));
  // Marks the back of the vector, the newest entry, invalid even if it already was.
  if (found != cache->byName.end() && !found->second.empty()) found->second.back()->valid = 0;
  return 0;
}

// The cache takes ownership of the key. *out is a borrowed pointer that lives as long as the entry
// does.
CK_RV putKey(Cache* cache, const ObjectRecord& record, PkeyPtr key, EVP_PKEY** out, int kind) {
  CacheEntry* entry = cache ? insert(cache, kind, record) : nullptr;
  if (!entry) return CKR_HOST_MEMORY;
  entry->key = std::move(key);
  if (out) *out = entry->key.get();
  return 0;
}

CK_RV addKey(Cache* cache, const ObjectRecord& record, EVP_PKEY** key, int kind) {
  PkeyPtr read;
  // The kind chooses the reader. The private-key reader decrypts with the current PIN, so its
  // failure may be CKR_PIN_INCORRECT.
  CK_RV rv = kind == cachePrivateKey ? read_private_key(record, read) : read_public_key(record, read);
  if (rv != CKR_OK) {
    trace(5, kind == cachePrivateKey ? "\tCACHE_add_private_key: read private key fails\n"
                                     : "\tCACHE_add_public_key: read public key fails\n");
    return rv;
  }
  return putKey(cache, record, std::move(read), key, kind);
}

}  // namespace

// nothrow new gives null instead of throwing, matching the header's contract.
Cache* cacheCreate() { return new (std::nothrow) Cache(); }

void cacheDestroy(Cache* cache) { delete cache; }

int CACHE_get_certificate_by_mnemonic(Cache* cache, const ObjectRecord& record, X509** certificate) {
  CacheEntry* entry = lookup(cache, cacheCertificate, record.mnemonic);
  if (!entry) return 0;
  // The certificate stays owned by the entry; the caller must not free it.
  if (certificate) *certificate = entry->certificate.get();
  return 1;
}

int CACHE_get_public_key_by_mnemonic(Cache* cache, const ObjectRecord& record, EVP_PKEY** key) {
  CacheEntry* entry = lookup(cache, cachePublicKey, record.mnemonic);
  if (!entry) return 0;
  if (key) *key = entry->key.get();
  return 1;
}

int CACHE_get_private_key_by_mnemonic(Cache* cache, const ObjectRecord& record, EVP_PKEY** key) {
  CacheEntry* entry = lookup(cache, cachePrivateKey, record.mnemonic);
  if (!entry) return 0;
  if (key) *key = entry->key.get();
  return 1;
}

std::unordered_set<std::string> CACHE_certificate_mnemonics(const Cache* cache) {
  std::unordered_set<std::string> mnemonics;
  if (!cache) return mnemonics;
  for (const CacheEntry& entry : cache->entries) {
    // Duplicate valid entries of one mnemonic collapse into one set element.
    if (entry.valid && entry.kind == cacheCertificate) mnemonics.insert(entry.mnemonic);
  }
  return mnemonics;
}

CK_RV CACHE_add_certificate(Cache* cache, const ObjectRecord& record, X509** certificate) {
  X509Ptr read = read_certificate(record);
  if (!read) {
    trace(5, "\tCACHE_add_certificate: read certificate fails\n");
    // A missing, unreadable or unparsable file all give CKR_DEVICE_ERROR.
    return CKR_DEVICE_ERROR;
  }
  return CACHE_put_certificate(cache, record, std::move(read), certificate);
}

CK_RV CACHE_put_certificate(Cache* cache, const ObjectRecord& record, X509Ptr certificate, X509** out) {
  CacheEntry* entry = cache ? insert(cache, cacheCertificate, record) : nullptr;
  if (!entry) return CKR_HOST_MEMORY;
  entry->certificate = std::move(certificate);
  if (out) *out = entry->certificate.get();
  return 0;
}

CK_RV CACHE_add_public_key(Cache* cache, const ObjectRecord& record, EVP_PKEY** key) {
  return addKey(cache, record, key, cachePublicKey);
}

CK_RV CACHE_add_private_key(Cache* cache, const ObjectRecord& record, EVP_PKEY** key) {
  return addKey(cache, record, key, cachePrivateKey);
}

CK_RV CACHE_put_private_key(Cache* cache, const ObjectRecord& record, PkeyPtr key, EVP_PKEY** out) {
  return putKey(cache, record, std::move(key), out, cachePrivateKey);
}

int CACHE_remove_certificate_by_mnemonic(Cache* cache, const ObjectRecord& record) {
  return invalidate(cache, cacheCertificate, record);
}

int CACHE_remove_private_key_by_mnemonic(Cache* cache, const ObjectRecord& record) {
  return invalidate(cache, cachePrivateKey, record);
}

// keep is called for each private key in both passes, so it must answer the same way each time or
// the index and the list would disagree.
void CACHE_drop_private_keys(Cache* cache, const std::function<bool(const char* mnemonic)>& keep) {
  if (!cache) return;
  auto dropped = [&](const CacheEntry* entry) { return entry->kind == cachePrivateKey && !keep(entry->mnemonic); };
  for (auto named = cache->byName.begin(); named != cache->byName.end();) {
    std::vector<CacheEntry*>& entries = named->second;
    // The pointers are removed from byName before their list nodes are freed, so the predicate
    // never reads a freed entry.
    entries.erase(std::remove_if(entries.begin(), entries.end(), dropped), entries.end());
    // A name left with no entries is erased, so later look-ups do not find an empty vector.
    named = entries.empty() ? cache->byName.erase(named) : std::next(named);
  }
  // Erasing the list node frees its key.
  cache->entries.remove_if([&](const CacheEntry& entry) { return dropped(&entry); });
}

int CACHE_remove_public_key_by_mnemonic(Cache* cache, const ObjectRecord& record) {
  return invalidate(cache, cachePublicKey, record);
}

}  // namespace zud
