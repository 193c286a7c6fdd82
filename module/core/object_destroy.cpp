#include "module/core/object_destroy.h"

#include <unistd.h>

#include "common/trace.h"
#include "module/core/module_state.h"
#include "module/core/object_publish.h"
#include "module/core/session_slot.h"
#include "module/core/token_write.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"
#include "module/store/token_sweep.h"

namespace zud {
namespace {

// Who may destroy: anyone but an SO outside an SO session and a user in a
// read-only public session.
CK_RV destroyLoginCheck(const SessionEntry& session) {
  const CK_STATE state = sesState(session);
  if (session.token->userType == CKU_SO && state != CKS_RW_SO_FUNCTIONS) return CKR_USER_NOT_LOGGED_IN;
  if (session.token->userType == CKU_USER && state == CKS_RO_PUBLIC_SESSION) return CKR_SESSION_READ_ONLY;
  return CKR_OK;
}

// Marks the object's file as being destroyed before its index entry goes
// (token_sweep.h): a second name, `parked`, so that a destroy that dies
// part-way is finished, or undone, by the next writer. The file keeps its
// own name until the entry is gone (an old-layout token derives its keys
// from the key files beside its certificates). A public key that a
// certificate stands for has no file of its own: nothing is parked.
bool parkObjectFile(const ObjectRecord& object, std::string& parked) {
  const std::string path = objectFileOf(object);
  if (path.empty()) return false;
  if (!fileExists(path)) {
    return object.type == objTypePublicKey && fileExists(objectFilePath(object.directory, object.mnemonic, ".d0"));
  }
  parked = tokParkedPath(path);
  ::unlink(parked.c_str());  // a leftover of an earlier destroy of the same name
  if (::link(path.c_str(), parked.c_str()) != 0) return false;
  syncDirectoryOf(parked);
  return true;
}

}  // namespace

CK_RV objDestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  trace(2, "hSession is %ld, hObject is %ld\n", static_cast<long>(hSession), static_cast<long>(hObject));
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  CK_RV rv = sesResolveWritable(hSession, session, slot);
  if (rv != CKR_OK) return rv;
  // The entry and the file go under the token's write lock; a removal that
  // fails puts every index back as it was.
  TokenWrite write;
  if ((rv = write.begin(hSession, session, slot)) != CKR_OK) return rv;
  rv = destroyLoginCheck(*session);
  if (rv != CKR_OK) return rv;
  ObjectNode* node = getObject(session->token->objects, hObject);
  if (!node) return CKR_OBJECT_HANDLE_INVALID;
  // A copy: the node goes away below.
  const ObjectRecord object = node->object;
  std::string parked;
  if (!parkObjectFile(object, parked)) return CKR_DEVICE_ERROR;
  const IndexSnapshot before = idxSnapshot(session->token->store.tokenIndex);
  rv = objIndexResult(idxDeleteObject(session->token->store.tokenIndex, object));
  if (rv != CKR_OK) {
    trace(1, "\n C_DestroyObject: fails remove object from index\n");
    if (!idxRestore(before)) trace(1, "\n C_DestroyObject: the indexes cannot be put back\n");
    if (!parked.empty()) ::unlink(parked.c_str());
    return rv;
  }
  if (!parked.empty() && remove_object_file(object) != CKR_OK) {
    trace(1, "\n C_DestroyObject: %s stays for the next writer to remove\n", parked.c_str());
  }
  if (!parked.empty()) {
    ::unlink(parked.c_str());
    syncDirectoryOf(parked);
  }
  // A certificate created later under the same name (a renewal) must not
  // be answered from the cache with this one.
  if (object.type == objTypeCertificate || object.type == objTypeCertificateIssued ||
      object.type == objTypeCertificateSelf) {
    CACHE_remove_certificate_by_mnemonic(&slot->token.cache, object);
  }
  if (object.type == objTypePublicKey) CACHE_remove_public_key_by_mnemonic(&slot->token.cache, object);
  if (object.type == objTypePrivateKey) CACHE_remove_private_key_by_mnemonic(&slot->token.cache, object);

  objWithdraw(*slot, hObject);
  return CKR_OK;
}

}  // namespace zud
