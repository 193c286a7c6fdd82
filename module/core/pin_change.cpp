// C_SetPIN: one transaction over the whole token.
//
// Under the token's write lock, and outside the module lock (re-encrypting
// every key of a token takes a while, and the other sessions go on): verify
// that the old PIN opens "tokauth" and every private key file of the token
// as its files list them (not only the keys this process knows), stage each
// of them re-encrypted under the new PIN and commit them all through the
// token's journal. Then, under the module lock, give the token the new PIN
// while it is logged in.
// Sessions of other processes notice the change at their next private-key
// write (sesCheckPinCurrent).
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/login.h"
#include "module/core/module_state.h"
#include "module/core/session_slot.h"
#include "module/core/token_auth.h"
#include "module/store/key_pem.h"
#include "module/store/object_files.h"
#include "module/store/pin.h"
#include "module/store/pin_journal.h"
#include "module/store/secret_text.h"
#include "module/store/store_file.h"
#include "module/store/token_keys.h"
#include "module/store/token_lock.h"
#include "module/store/token_sweep.h"

namespace zud {
namespace {

// The new contents of a change, wiped when dropped.
struct PinChangeFiles {
  std::vector<JournalFile> files;
  PinChangeFiles() = default;
  PinChangeFiles(const PinChangeFiles&) = delete;
  PinChangeFiles& operator=(const PinChangeFiles&) = delete;
  ~PinChangeFiles() {
    for (JournalFile& f : files) {
      if (!f.content.empty()) OPENSSL_cleanse(&f.content[0], f.content.size());
    }
  }
};

// The encrypted key files of the token that carry the PIN: "tokauth" when
// there is one, and every private key file.
CK_RV pinProtectedFiles(const char* directory, std::vector<std::string>& paths) {
  std::string auth = authPath(directory);
  if (fileExists(auth)) paths.push_back(auth);
  std::vector<ObjectRecord> keys;
  if (tokPrivateKeysOnDisk(directory, keys) != 0) return CKR_DEVICE_ERROR;
  for (const ObjectRecord& key : keys) {
    std::string path = objectFilePath(key.directory, key.mnemonic, ".key");
    if (path.empty()) return CKR_DEVICE_ERROR;
    if (!fileExists(path)) {
      trace(1, "\tC_SetPIN: %s is listed without its file\n", path.c_str());
      continue;
    }
    paths.push_back(path);
  }
  return CKR_OK;
}

// The private key files of the directory that no index lists (left by a
// creation that died, or by another writer of the store) and are not among
// `paths`.
std::vector<std::string> unlistedKeyFiles(const std::string& directory, const std::vector<std::string>& paths) {
  std::vector<std::string> unlisted;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename();
    const std::string path = directory + name;
    if (name.size() == mnemonicSize - 1 + 4 && name.compare(mnemonicSize - 1, 4, ".key") == 0 &&
        !objectFilePath(directory.c_str(), name.substr(0, mnemonicSize - 1).c_str(), ".key").empty() &&
        std::find(paths.begin(), paths.end(), path) == paths.end()) {
      unlisted.push_back(path);
    }
  }
  return unlisted;
}

// Opens every file with the old PIN: the keys, in the files' order. The
// first `listed` files must open; a later one (unlisted) that does not is
// not ours to change and is left out.
CK_RV pinChangeVerify(std::vector<std::string>& paths, std::size_t listed, const char* oldPin,
                      std::vector<PkeyPtr>& keys) {
  for (std::size_t i = 0; i < paths.size();) {
    SecretText pem;
    PkeyPtr key;
    if (fileRead(paths[i], pem.text) == FileRead::ok) {
      PinScope pin(oldPin);
      key = pemDecodePrivateKey(pem.text, pinPassphrase, nullptr);
    }
    if (key) {
      keys.push_back(std::move(key));
      ++i;
    } else if (i >= listed) {
      paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      trace(1, "\tauthentication fails\n\n");
      return pem.text.empty() ? CKR_DEVICE_ERROR : CKR_PIN_INCORRECT;
    }
  }
  return CKR_OK;
}

// Encrypts every key again under the new PIN, as the new content of its file.
CK_RV pinChangeStage(const std::vector<std::string>& paths, const std::vector<PkeyPtr>& keys,
                     const SecretText& newPin, PinChangeFiles& change) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    change.files.push_back({paths[i], std::string()});
    if (!pemEncodePrivateKey(keys[i].get(), newPin.text.data(), newPin.text.size(), change.files.back().content)) {
      return CKR_DEVICE_ERROR;
    }
  }
  return CKR_OK;
}

// The change of the token's files, as one transaction under its write lock.
CK_RV pinChangeCommit(const std::string& directory, const SecretText& oldPin, const SecretText& newPin) {
  TokenWriteLock lock(directory);
  if (!lock.held() || !journalRecover(directory)) return CKR_DEVICE_ERROR;
  tokSweep(directory);
  std::vector<std::string> paths;
  if (CK_RV rv = pinProtectedFiles(directory.c_str(), paths)) return rv;
  // Unlisted key files under the old PIN change with the others: no key
  // file is left that the old PIN opens.
  const std::size_t listed = paths.size();
  for (std::string& path : unlistedKeyFiles(directory, paths)) paths.push_back(std::move(path));
  std::vector<PkeyPtr> keys;
  if (CK_RV rv = pinChangeVerify(paths, listed, oldPin.text.c_str(), keys)) return rv;
  PinChangeFiles change;
  if (CK_RV rv = pinChangeStage(paths, keys, newPin, change)) return rv;
  return journalCommit(directory, change.files, secretFileMode) ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV pinChangeChecks(const SlotEntry& slot, const SessionEntry& session, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                      CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen) {
  if (slotTokenWriteProtected(slot)) return CKR_TOKEN_WRITE_PROTECTED;
  if (!pOldPin || !pNewPin) return CKR_ARGUMENTS_BAD;
  if (ulNewLen < slot.tokenInfo.ulMinPinLen || ulNewLen > slot.tokenInfo.ulMaxPinLen) return CKR_PIN_LEN_RANGE;
  if (ulOldLen >= tokPinSize) return CKR_PIN_LEN_RANGE;
  if (CK_RV rv = pinCheckBytes(pOldPin, ulOldLen)) return rv;
  if (CK_RV rv = pinCheckBytes(pNewPin, ulNewLen)) return rv;
  if (sesState(session) != CKS_RW_USER_FUNCTIONS) return CKR_SESSION_READ_ONLY;
  return CKR_OK;
}

}  // namespace

CK_RV sesChangePinInlock(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                         CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  if (CK_RV rv = pinChangeChecks(*slot, *session, pOldPin, ulOldLen, pNewPin, ulNewLen)) return rv;

  const std::string directory = slot->token.store.tokenIndex.directory;
  SecretText oldPin, newPin;
  oldPin.text.assign(reinterpret_cast<const char*>(pOldPin), ulOldLen);
  newPin.text.assign(reinterpret_cast<const char*>(pNewPin), ulNewLen);

  Token& token = slot->token;  // the slot table does not move
  CK_RV rv = ModuleUnlocked().run([&] { return pinChangeCommit(directory, oldPin, newPin); });
  if (rv != CKR_OK) return rv;
  // The token's files have the new PIN now, whether or not the session is
  // still open: a login goes on with it, so that keys written later are
  // readable under it.
  if (token.loggedIn) tokSetPin(token, pNewPin, ulNewLen);
  return CKR_OK;
}

}  // namespace zud
