#include "module/store/object_cache.h"

#include <cstring>
#include <new>
#include <utility>

#include "common/trace.h"
#include "module/store/object_files.h"

namespace zud {
namespace {

const char* kindName(int kind) {
  switch (kind) {
    case cacheCertificate:
      return "certificate";
    case cachePublicKey:
      return "public_key";
    default:
      return "private_key";
  }
}

CacheEntry* lookup(Cache* cache, int kind, const char* mnemonic) {
  const char* name = kindName(kind);
  trace(5, "\tCACHE_get_%s_by_mnemonic: I'm looking for %s\n\n", name, mnemonic);
  if (cache) {
    for (CacheEntry& entry : cache->entries) {
      if (entry.valid && entry.kind == kind && std::strcmp(entry.mnemonic, mnemonic) == 0) {
        trace(5, "\tCACHE_get_%s_by_mnemonic: found!\n\n", name);
        return &entry;
      }
    }
  }
  trace(5, "\tCACHE_get_%s_by_mnemonic: not found!\n\n", name);
  return nullptr;
}

CacheEntry* insert(Cache* cache, int kind, const ObjectRecord& record) {
  const char* function = kind == cacheCertificate ? "CACHE_add_certificate"
                         : kind == cachePublicKey ? "CACHE_add_public_key"
                                                  : "CACHE_add_private_key";
  try {
    bool wasEmpty = cache->entries.empty();
    cache->entries.emplace_front();
    CacheEntry& entry = cache->entries.front();
    entry.kind = kind;
    std::memcpy(entry.mnemonic, record.mnemonic, mnemonicSize);
    entry.mnemonic[mnemonicSize - 1] = '\0';
    entry.valid = 1;
    const void* tail = &cache->entries.back();
    trace(4, wasEmpty ? "\t%s: returning head = %p\n" : "\t%s: returning tail = %p\n", function, tail);
    return &entry;
  } catch (const std::bad_alloc&) {
    trace(5, "\t%s: first memory allocation fails\n", function);
    return nullptr;
  }
}

int invalidate(Cache* cache, int kind, const ObjectRecord& record) {
  const char* name = kindName(kind);
  trace(5, "\tCACHE_get_%s_by_mnemonic: I'm looking for %s\n\n", name, record.mnemonic);
  if (cache) {
    for (CacheEntry& entry : cache->entries) {
      if (entry.kind == kind && std::strcmp(entry.mnemonic, record.mnemonic) == 0) {
        entry.valid = 0;
        trace(5, "\tCACHE_remove_%s_by_mnemonic: found!\n\n", name);
        return 0;
      }
    }
  }
  trace(5, "\tCACHE_remove_%s_by_mnemonic: not found!\n\n", name);
  return 0;
}

CK_RV putKey(Cache* cache, const ObjectRecord& record, PkeyPtr key, EVP_PKEY** out, int kind) {
  CacheEntry* entry = cache ? insert(cache, kind, record) : nullptr;
  if (!entry) return CKR_HOST_MEMORY;
  entry->key = std::move(key);
  if (out) *out = entry->key.get();
  return 0;
}

CK_RV addKey(Cache* cache, const ObjectRecord& record, EVP_PKEY** key, int kind) {
  PkeyPtr read;
  CK_RV rv = kind == cachePrivateKey ? read_private_key(record, read) : read_public_key(record, read);
  if (rv != CKR_OK) {
    trace(5, kind == cachePrivateKey ? "\tCACHE_add_private_key: read private key fails\n"
                                     : "\tCACHE_add_public_key: read public key fails\n");
    return rv;
  }
  return putKey(cache, record, std::move(read), key, kind);
}

}  // namespace

Cache* cacheCreate() { return new (std::nothrow) Cache(); }

void cacheDestroy(Cache* cache) { delete cache; }

int CACHE_get_certificate_by_mnemonic(Cache* cache, const ObjectRecord& record, X509** certificate) {
  CacheEntry* entry = lookup(cache, cacheCertificate, record.mnemonic);
  if (!entry) return 0;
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
    if (entry.valid && entry.kind == cacheCertificate) mnemonics.insert(entry.mnemonic);
  }
  return mnemonics;
}

CK_RV CACHE_add_certificate(Cache* cache, const ObjectRecord& record, X509** certificate) {
  X509Ptr read = read_certificate(record);
  if (!read) {
    trace(5, "\tCACHE_add_certificate: read certificate fails\n");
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

void CACHE_drop_private_keys(Cache* cache, const std::function<bool(const char* mnemonic)>& keep) {
  if (!cache) return;
  cache->entries.remove_if(
      [&](const CacheEntry& entry) { return entry.kind == cachePrivateKey && !keep(entry.mnemonic); });
}

int CACHE_remove_public_key_by_mnemonic(Cache* cache, const ObjectRecord& record) {
  return invalidate(cache, cachePublicKey, record);
}

}  // namespace zud
