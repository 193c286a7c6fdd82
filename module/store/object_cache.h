// The cache of parsed certificates and RSA keys, one per token (token.h).
//
// Entries are keyed by kind and mnemonic and searched from the newest. A file is parsed, and a private key decrypted, only when no
// valid entry holds it. Removal only invalidates an entry: a key handed out
// earlier stays alive until the cache is destroyed at C_Finalize.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"
#include "module/store/object_record.h"

namespace zud {

enum : int { cacheCertificate = 1, cachePublicKey = 2, cachePrivateKey = 3 };

struct CacheEntry {
  int kind = 0;
  char mnemonic[mnemonicSize] = {};
  int valid = 0;
  X509Ptr certificate;  // kind 1
  PkeyPtr key;          // kinds 2 and 3
};

struct Cache {
  std::list<CacheEntry> entries;  // front: the newest entry (head)
  // The entries of each kind and mnemonic, oldest first: a look-up takes
  // constant time whatever the number of objects.
  std::unordered_map<std::string, std::vector<CacheEntry*>> byName;
};

// A new empty cache, or null when memory runs out.
Cache* cacheCreate();
// Frees every entry with its object, and the cache.
void cacheDestroy(Cache* cache);

// 1 and the object when a valid entry of that kind and mnemonic exists, else 0.
int CACHE_get_certificate_by_mnemonic(Cache* cache, const ObjectRecord& record, X509** certificate);
int CACHE_get_public_key_by_mnemonic(Cache* cache, const ObjectRecord& record, EVP_PKEY** key);
int CACHE_get_private_key_by_mnemonic(Cache* cache, const ObjectRecord& record, EVP_PKEY** key);

// Read the object's file and add a new entry at the head (callers look it up
// first). 0; CKR_DEVICE_ERROR for an unreadable certificate; the reader's
// result for keys (CKR_PIN_INCORRECT when the PIN does not decrypt).
CK_RV CACHE_add_certificate(Cache* cache, const ObjectRecord& record, X509** certificate);
CK_RV CACHE_add_public_key(Cache* cache, const ObjectRecord& record, EVP_PKEY** key);
CK_RV CACHE_add_private_key(Cache* cache, const ObjectRecord& record, EVP_PKEY** key);

// The mnemonics of the valid certificate entries: one pass over the cache
// for a caller that checks many certificates at once.
std::unordered_set<std::string> CACHE_certificate_mnemonics(const Cache* cache);

// Add an object that the caller has read from its file (outside the module
// lock) as a new entry at the head: 0, or CKR_HOST_MEMORY.
CK_RV CACHE_put_certificate(Cache* cache, const ObjectRecord& record, X509Ptr certificate, X509** out);
CK_RV CACHE_put_private_key(Cache* cache, const ObjectRecord& record, PkeyPtr key, EVP_PKEY** out);

// Frees every private key (valid or not) whose mnemonic `keep` does not
// accept; freeing an RSA key clears its private components. Keys handed out
// before are gone afterwards: callers look a key up for each use.
void CACHE_drop_private_keys(Cache* cache, const std::function<bool(const char* mnemonic)>& keep);

// Invalidate the newest entry of that kind and mnemonic. 0 always.
int CACHE_remove_certificate_by_mnemonic(Cache* cache, const ObjectRecord& record);
int CACHE_remove_private_key_by_mnemonic(Cache* cache, const ObjectRecord& record);
int CACHE_remove_public_key_by_mnemonic(Cache* cache, const ObjectRecord& record);

}  // namespace zud
