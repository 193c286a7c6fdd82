/*
 * Answers C_GetAttributeValue. attrSourcesFor bundles four callbacks that fetch an object's
 * certificate, public key, private key or data content on demand, and attrRead fills each template
 * entry from the record and those callbacks. Certificates and public keys come from the token's
 * cache; private keys come through tokPrivateKey; data content comes from read_data.
 */
#include "module/core/object_attributes.h"

#include "common/trace.h"
#include "module/core/module_state.h"
#include "module/core/template_dump.h"
#include "module/core/token.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"

namespace zud {

// The callbacks keep references to the session and record and a pointer to the token's cache, so
// the sources must not outlive them; nothing is fetched until a callback is called.
AttributeSources attrSourcesFor(SessionEntry& session, const ObjectRecord& object) {
  AttributeSources sources;
  Cache* cache = &session.token->cache;
  sources.certificate = [cache, &object](X509** certificate) -> CK_RV {
    // A cache hit answers at once; on a miss, the result of CACHE_add_certificate is returned as
    // it is.
    if (CACHE_get_certificate_by_mnemonic(cache, object, certificate)) return CKR_OK;
    return CACHE_add_certificate(cache, object, certificate);
  };
  sources.privateKey = [&session, &object](EVP_PKEY** key) -> CK_RV {
    return tokPrivateKey(*session.token, object, key);
  };
  sources.publicKey = [cache, &object](EVP_PKEY** key) -> CK_RV {
    if (CACHE_get_public_key_by_mnemonic(cache, object, key)) return CKR_OK;
    return CACHE_add_public_key(cache, object, key);
  };
  sources.data = [&object](std::vector<unsigned char>& content) -> CK_RV {
    // Any failure of read_data is reported as CKR_DEVICE_ERROR.
    return read_data(content, object) == CKR_OK ? CKR_OK : CKR_DEVICE_ERROR;
  };
  return sources;
}

CK_RV objGetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                           CK_ULONG ulCount) {
  trace(2, "hSession is %ld, hObject is %ld\n", static_cast<long>(hSession), static_cast<long>(hObject));
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pTemplate) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  // Handles are looked up in the token's objects, whose key records are replaced at each login and
  // logout.
  ObjectNode* node = getObject(session->token->objects, hObject);
  if (!node) return CKR_OBJECT_HANDLE_INVALID;

  // The caller's buffers are outputs: nothing is read from them, and only
  // what this call wrote is shown afterwards.
  dumpTemplateRequest(pTemplate, ulCount);
  const AttributeSources sources = attrSourcesFor(*session, node->object);
  std::vector<bool> written(ulCount, false);
  CK_RV result = CKR_OK;
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    CK_RV rv = attrRead(node->object, sources, pTemplate[i]);
    // An attribute the object does not have is answered as unavailable; the
    // others are still filled.
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID) {
      // Only CKR_ATTRIBUTE_TYPE_INVALID is remembered while the loop goes on. Any other error
      // returns at once, before the answer is dumped.
      result = rv;
      continue;
    }
    if (rv != CKR_OK) return rv;
    // A size query (null pValue) or an unavailable answer is left out of the dump, as there are no
    // bytes to show.
    written[i] = pTemplate[i].pValue && pTemplate[i].ulValueLen != CK_UNAVAILABLE_INFORMATION;
  }
  dumpTemplateAnswer(pTemplate, ulCount, written, attrClassOf(node->object.type));
  trace(1, "\tC_GetAttributeValue returns %ld\n", static_cast<long>(result));
  return result;
}

}  // namespace zud
