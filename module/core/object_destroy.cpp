#include "module/core/object_destroy.h"

#include "common/trace.h"
#include "module/core/module_state.h"
#include "module/core/object_publish.h"
#include "module/core/session_slot.h"
#include "module/core/token_write.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/store_file.h"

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

// Removes the object's file. A public key that a certificate stands for (in
// a token that kept its keys beside its certificates) has no file of its own.
bool objectFileGone(const ObjectRecord& object) {
  const std::string path = objectFileOf(object);
  if (path.empty()) return false;
  const bool derivedPublicKey = object.type == objTypePublicKey && !fileExists(path) &&
                                fileExists(objectFilePath(object.directory, object.mnemonic, ".d0"));
  return derivedPublicKey || remove_object_file(object) == CKR_OK;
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
  const IndexSnapshot before = idxSnapshot(session->token->store.tokenIndex);
  rv = objIndexResult(idxDeleteObject(session->token->store.tokenIndex, object));
  if (rv == CKR_OK && !objectFileGone(object)) rv = CKR_DEVICE_ERROR;
  if (rv != CKR_OK) {
    trace(1, "\n C_DestroyObject: fails remove object from index\n");
    if (!idxRestore(before)) trace(1, "\n C_DestroyObject: the indexes cannot be put back\n");
    return rv;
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
