#include "module/core/token_auth.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/trace.h"
#include "module/core/rsa_ops.h"
#include "module/store/key_pem.h"
#include "module/store/object_files.h"
#include "module/store/pin.h"
#include "module/store/secret_text.h"
#include "module/store/store_file.h"
#include "module/store/token_keys.h"
#include "module/store/token_lock.h"

namespace zud {
namespace {

// Opens the encrypted key file at `path` with `pin`.
CK_RV openKeyFile(const std::string& path, const char* pin, bool& absent) {
  SecretText pem;
  FileRead read = fileRead(path, pem.text);
  absent = read == FileRead::absent;
  if (absent) return CKR_OK;
  if (read != FileRead::ok) {
    trace(1, "\t%s is there but cannot be read\n", path.c_str());
    return CKR_DEVICE_ERROR;
  }
  PinScope scope(pin);
  if (!pemDecodePrivateKey(pem.text, pinPassphrase, nullptr)) {
    trace(1, "\tauthentication fails\n\n");
    return CKR_PIN_INCORRECT;
  }
  return CKR_OK;
}

// The proof of a token without "tokauth": its first private key file that
// the PIN opens. A file that is damaged, or encrypted under another PIN,
// only leaves the proof to the next one; none opening is CKR_PIN_INCORRECT
// (CKR_DEVICE_ERROR when the last one tried could not be read), no file at
// all proves any PIN.
CK_RV proveWithKeys(const char* directory, const char* pin) {
  std::vector<ObjectRecord> keys;
  if (tokPrivateKeysOnDisk(directory, keys) != 0) return CKR_DEVICE_ERROR;
  CK_RV rv = CKR_OK;
  for (const ObjectRecord& key : keys) {
    bool absent = false;
    rv = openKeyFile(objectFilePath(key.directory, key.mnemonic, ".key"), pin, absent);
    if (absent) {
      rv = CKR_OK;
      continue;
    }
    if (rv == CKR_OK) return rv;
    trace(1, "\tthe key file %s does not open with this PIN\n", key.mnemonic);
  }
  return rv;
}

}  // namespace

std::string authPath(const char* directory) { return std::string(directory) + authenticationObjectName; }

CK_RV authCheck(const char* directory, const char* pin, bool& absent) {
  return openKeyFile(authPath(directory), pin, absent);
}

CK_RV create_authentication_object(const char* path, const CK_UTF8CHAR* pin, CK_ULONG pinLength) {
  PkeyPtr key = rsaGenerate(1024);
  if (!key) return CKR_HOST_MEMORY;
  SecretText pem;
  std::string staged;
  if (!pemEncodePrivateKey(key.get(), reinterpret_cast<const char*>(pin), pinLength, pem.text) ||
      !fileStage(path, pem.text, secretFileMode, staged) || !fileCommitNew(staged, path)) {
    return CKR_DEVICE_ERROR;
  }
  trace(1, "\n\nC_Login create_authentication_object returns\n\n");
  return CKR_OK;
}

CK_RV authProveLogin(const std::string& directory, bool writeProtected, const char* pin) {
  bool absent = false;
  CK_RV rv = authCheck(directory.c_str(), pin, absent);
  if (!absent) return rv;
  trace(1, "\n\nC_Login authentication object not found\n\n");
  if (writeProtected) return proveWithKeys(directory.c_str(), pin);

  TokenWriteLock lock(directory);
  if (!lock.held()) return CKR_DEVICE_ERROR;
  rv = authCheck(directory.c_str(), pin, absent);  // another process may have set the PIN meanwhile
  if (!absent) return rv;
  std::vector<ObjectRecord> keys;
  if (tokPrivateKeysOnDisk(directory.c_str(), keys) != 0) return CKR_DEVICE_ERROR;
  if (!keys.empty()) return proveWithKeys(directory.c_str(), pin);  // a token with keys needs no "tokauth"
  // The key files are read with the PIN up to a zero byte; "tokauth" is
  // made with the same bytes, and this sets the token's PIN: its length
  // must be one the token advertises.
  const std::size_t usable = std::strlen(pin);
  if (usable < tokenMinPinLen || usable > tokenMaxPinLen) return CKR_PIN_LEN_RANGE;
  const std::string path = authPath(directory.c_str());
  rv = create_authentication_object(path.c_str(), reinterpret_cast<const CK_UTF8CHAR*>(pin), usable);
  if (rv == CKR_DEVICE_ERROR && errno == EEXIST) return authCheck(directory.c_str(), pin, absent);
  return rv;
}

CK_RV authPinIsCurrent(const char* directory, const char* pin) {
  bool absent = false;
  CK_RV rv = authCheck(directory, pin, absent);
  return absent ? proveWithKeys(directory, pin) : rv;
}

}  // namespace zud
