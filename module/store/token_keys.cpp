/*
 * Finds a token's private key records from its index files. It uses either the private key index
 * or, when that index is absent, the certificates that have a ".key" file beside them, followed by
 * any elliptic-curve keys. tokPrivateKeysOnDisk drives the other three functions.
 */
#include "module/store/token_keys.h"

#include <string>

#include "common/fixed_string.h"
#include "module/store/index_file.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"

namespace zud {

int tokReadIndex(const char* directory, const char* name, std::vector<ObjectRecord>& records) {
  IndexFile file;
  // A directory too long for the IndexFile, or an index that will not open, is reported as
  // HXB_E_LOADING_INDEX, the same as a read failure.
  if (!copyBounded(file.directory, directory) || idxOpen(file, name, false) != 0) return HXB_E_LOADING_INDEX;
  int count = 0;
  int rc = idxReadObject(file, records, count);
  idxClose(file);
  return rc == 0 ? 0 : HXB_E_LOADING_INDEX;
}

bool tokCertificateHasKey(const ObjectRecord& certificate) {
  std::string keyFile = objectFilePath(certificate.directory, certificate.mnemonic, ".key");
  return !keyFile.empty() && fileExists(keyFile);
}

std::vector<ObjectRecord> tokDerivedKeys(const std::vector<ObjectRecord>& certificates, std::int32_t type) {
  std::vector<ObjectRecord> keys;
  for (const ObjectRecord& certificate : certificates) {
    if (!tokCertificateHasKey(certificate)) continue;
    keys.push_back(certificate);
    // The copy keeps the certificate's handle and mnemonic; only its type changes.
    keys.back().type = type;
  }
  return keys;
}

int tokPrivateKeysOnDisk(const char* directory, std::vector<ObjectRecord>& keys) {
  keys.clear();
  if (fileExists(std::string(directory) + idxPrivateKeys)) {
    if (int rc = tokReadIndex(directory, idxPrivateKeys, keys)) return rc;
  } else {
    std::vector<ObjectRecord> certificates;
    if (int rc = tokReadIndex(directory, idxCertificates, certificates)) return rc;
    keys = tokDerivedKeys(certificates, objTypePrivateKey);
  }
  // Without an EC index, the RSA keys alone are the result.
  if (!fileExists(std::string(directory) + idxEcPrivateKeys)) return 0;
  std::vector<ObjectRecord> ecKeys;
  if (int rc = tokReadIndex(directory, idxEcPrivateKeys, ecKeys)) return rc;
  for (ObjectRecord& key : ecKeys) key.keyType = CKK_EC;
  keys.insert(keys.end(), ecKeys.begin(), ecKeys.end());
  return 0;
}

}  // namespace zud
