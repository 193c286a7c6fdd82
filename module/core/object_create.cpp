#include "module/core/object_create.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/openssl_context.h"
#include "common/ec_key.h"
#include "common/trace.h"
#include "module/core/key_use.h"
#include "module/core/login.h"
#include "module/core/module_state.h"
#include "module/core/object_publish.h"
#include "module/core/session_slot.h"
#include "module/core/template_dump.h"
#include "module/core/token_write.h"
#include "module/store/create_template.h"
#include "module/store/der.h"
#include "module/store/index_file.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/object_names.h"
#include "module/store/pin.h"
#include "module/store/rsa_components.h"
#include "module/store/store_file.h"
#include "module/store/template_limits.h"

namespace zud {
namespace {

// What one class's creation hands to publication.
struct Made {
  ObjectRecord record;
  ObjectFile file = ObjectFile::madeNow;
  // A renewal took the place of the certificate listed under the name: the
  // object is published already, under the old one's handle.
  bool replaced = false;
};

// The mnemonic of a new object, logged as every creation does.
void logName(const char (&mnemonic)[mnemonicSize]) { trace(1, "      the hash is %s\n", mnemonic); }

std::string nameText(const X509_NAME* name) {
  char text[1024] = {};
  X509_NAME_oneline(name, text, sizeof text);
  return text;
}

// The PIN that opens the token's private key files, or null before login.
const char* pinOrNull(const SessionEntry& session) { return session.token->loggedIn ? sesPin(session) : nullptr; }

// Removes a file this call wrote when a later step fails.
CK_RV undoFile(const Made& made, CK_RV rv) {
  if (made.file == ObjectFile::madeNow) remove_object_file(made.record);
  return rv;
}

// The listed certificate under the name, found in the slot's objects.
const ObjectRecord* listedCertificate(const SlotEntry& slot, const char* mnemonic) {
  for (ObjectNode* node = firstObject(slot.token.store.mainList); node; node = node->next) {
    if (isCertificate(node->object.type) && std::strcmp(node->object.mnemonic, mnemonic) == 0) return &node->object;
  }
  return nullptr;
}

// A certificate for a key that has one already (a renewal): the new one
// replaces the old one whole. The file is renamed over the old one, then the
// index entry is replaced in one write (a failure puts the old file back),
// then the cache and every record of the old one in memory take the new one,
// which keeps the old one's handle.
CK_RV renewCertificate(SlotEntry& slot, SessionEntry& session, const ObjectRecord& old, X509* certificate,
                       const std::string& oldDer, Made& made) {
  made.record.handle = old.handle;
  CK_RV rv = write_certificate(certificate, session.token->store.tokenIndex.directory, made.record.mnemonic);
  if (rv != CKR_OK) return rv;
  rv = objIndexResult(idxReplaceObject(session.token->store.tokenIndex, old, made.record));
  if (rv != CKR_OK) {
    const std::string path = objectFileOf(made.record);
    if (!fileWriteWhole(path, oldDer, publicFileMode)) trace(1, "	the old certificate %s is lost\n", path.c_str());
    return rv;
  }
  trace(1, "	the certificate %s is renewed\n", made.record.mnemonic);
  CACHE_remove_certificate_by_mnemonic(&session.token->cache, made.record);
  X509* cached = nullptr;
  if (CACHE_add_certificate(&session.token->cache, made.record, &cached) != CKR_OK) {
    trace(1, "	the renewed certificate %s is not cached\n", made.record.mnemonic);
  }
  objReplaceCertificate(slot, made.record);
  made.replaced = true;
  return CKR_OK;
}

CK_RV createCertificate(SlotEntry& slot, SessionEntry& session, const CreateTemplate& entries,
                        CK_OBJECT_HANDLE handle, Made& made) {
  // d2i_X509 moves the pointer it is given: a copy keeps the caller's template as it was.
  const unsigned char* der = static_cast<const unsigned char*>(entries.value->pValue);
  X509Ptr certificate(X509_new_ex(osslLibCtx(), nullptr));
  X509* raw = certificate.release();
  if (!raw || !d2i_X509(&raw, &der, static_cast<long>(entries.value->ulValueLen))) return CKR_DEVICE_ERROR;
  certificate.reset(raw);

  const char* directory = session.token->store.tokenIndex.directory;
  char mnemonic[mnemonicSize];
  if (!nameForCertificate(directory, certificate.get(), pinOrNull(session), mnemonic)) return CKR_DEVICE_ERROR;
  logName(mnemonic);
  const X509_NAME* issuer = X509_get_issuer_name(certificate.get());
  const X509_NAME* subject = X509_get_subject_name(certificate.get());
  const std::int32_t type = X509_NAME_cmp(issuer, subject) == 0 ? objTypeCertificateSelf : objTypeCertificateIssued;
  const std::string subjectText = nameText(subject);
  made.record = buildDescriptor(session, handle, mnemonic, entries.label, entries.id, type, nameText(issuer),
                                std::vector<unsigned char>(subjectText.begin(), subjectText.end()));

  made.file = objFileBefore(directory, mnemonic, type);
  if (made.file == ObjectFile::existedBefore) {
    // The name holds a certificate of the same key: the same one created
    // again, or a renewal.
    std::string stored;
    const std::vector<unsigned char> bytes = derEncode(i2d_X509, certificate.get());
    const bool same = fileReadWhole(objectFileOf(made.record), stored) &&
                      stored == std::string(bytes.begin(), bytes.end());
    const ObjectRecord* old = same ? nullptr : listedCertificate(slot, mnemonic);
    if (old) return renewCertificate(slot, session, ObjectRecord(*old), certificate.get(), stored, made);
    if (!same) CACHE_remove_certificate_by_mnemonic(&session.token->cache, made.record);
  }
  CK_RV rv = write_certificate(certificate.get(), directory, mnemonic);
  if (rv != CKR_OK) return rv;
  X509* cached = nullptr;
  if (!CACHE_get_certificate_by_mnemonic(&session.token->cache, made.record, &cached)) {
    rv = CACHE_add_certificate(&session.token->cache, made.record, &cached);
    if (rv != CKR_OK) return undoFile(made, rv);
  }
  return CKR_OK;
}

// The key a template describes: RSA from its components; EC from its curve
// and its point (public; the DER OCTET STRING or the bare point) or its
// private value. CKR_CURVE_NOT_SUPPORTED for a curve the token does not
// offer, CKR_ATTRIBUTE_VALUE_INVALID for values that make no key.
CK_RV keyFromTemplate(const CreateTemplate& entries, bool isPrivate, PkeyPtr& key) {
  if (entries.keyType != CKK_EC) {
    key = isPrivate ? rsaPrivateFromTemplate(entries) : rsaPublicFromTemplate(entries);
    return key ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
  }
  const EcCurve* curve =
      ecCurveOfParams(static_cast<const unsigned char*>(entries.ecParams->pValue), entries.ecParams->ulValueLen);
  if (!curve) return CKR_CURVE_NOT_SUPPORTED;
  if (isPrivate) {
    key = ecPrivateFromValue(*curve, static_cast<const unsigned char*>(entries.value->pValue),
                             entries.value->ulValueLen);
  } else {
    key = ecPublicFromPoint(*curve, ecPointFromAttribute(*curve, static_cast<const unsigned char*>(entries.ecPoint->pValue),
                                                         entries.ecPoint->ulValueLen));
  }
  return key ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
}

// Public and private keys: written under the session's PIN and cached at once.
CK_RV createKey(SlotEntry& slot, SessionEntry& session, const CreateTemplate& entries, CK_OBJECT_HANDLE handle,
                std::int32_t type, Made& made) {
  const bool isPrivate = type == objTypePrivateKey;
  if (!isPrivate) trace(1, "C_CreateObject CKO_PUBLIC_KEY\n");
  CK_RV rv = sesCheckKeyWriteLogin(session);
  if (rv == CKR_OK && isPrivate) rv = sesCheckPinCurrent(slot, session);
  if (rv != CKR_OK) return rv;
  if (!isPrivate && entries.modulus) {
    trace(1, "      the modulus is:\n");
    traceDump(entries.modulus->pValue, static_cast<long>(entries.modulus->ulValueLen), 1);
  }
  PkeyPtr key;
  rv = keyFromTemplate(entries, isPrivate, key);
  if (rv != CKR_OK) return rv;
  const char* directory = session.token->store.tokenIndex.directory;
  char mnemonic[mnemonicSize];
  // Also refuses a modulus longer than the store's key names take.
  if (!nameForKey(directory, key.get(), pinOrNull(session), mnemonic)) return CKR_ATTRIBUTE_VALUE_INVALID;
  logName(mnemonic);

  PinScope pin(sesPin(session));
  made.file = objFileBefore(directory, mnemonic, type);
  rv = isPrivate ? write_private_key(key.get(), directory, mnemonic, pinCurrent())
                 : write_public_key(key.get(), directory, mnemonic);
  if (rv != CKR_OK) return rv;
  made.record = buildDescriptor(session, handle, mnemonic, entries.label, entries.id, type, "", {});
  made.record.keyType = entries.keyType;
  EVP_PKEY* cached = nullptr;
  const bool found = isPrivate ? CACHE_get_private_key_by_mnemonic(&session.token->cache, made.record, &cached)
                               : CACHE_get_public_key_by_mnemonic(&session.token->cache, made.record, &cached);
  if (!found) {
    rv = isPrivate ? CACHE_add_private_key(&session.token->cache, made.record, &cached)
                   : CACHE_add_public_key(&session.token->cache, made.record, &cached);
    if (rv != CKR_OK) return undoFile(made, rv);
  }
  return CKR_OK;
}

CK_RV createData(SessionEntry& session, const CreateTemplate& entries, CK_OBJECT_HANDLE handle, Made& made) {
  const void* value = entries.value->pValue;
  const std::size_t length = entries.value->ulValueLen;
  const char* directory = session.token->store.tokenIndex.directory;
  made.record = buildDataDescriptor(session, handle, "", entries.label, entries.application);
  char mnemonic[mnemonicSize];
  if (!nameForData(directory, value, length, made.record.comment, mnemonic)) return CKR_DEVICE_ERROR;
  logName(mnemonic);
  std::memcpy(made.record.mnemonic, mnemonic, sizeof mnemonic);
  made.file = objFileBefore(directory, mnemonic, objTypeData);
  return write_data(value, length, directory, mnemonic, entries.isPrivate ? secretFileMode : publicFileMode);
}

}  // namespace

CK_RV objCreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                      CK_OBJECT_HANDLE_PTR phObject) {
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  CK_RV rv = sesResolveWritable(hSession, session, slot);
  if (rv != CKR_OK) return rv;
  trace(1, "\tC_CreateObject for session %ld on slot %ld\n", static_cast<long>(hSession),
        static_cast<long>(slot->slotID));
  if (!pTemplate || !phObject) return CKR_ARGUMENTS_BAD;
  if (ulCount == 0) return CKR_TEMPLATE_INCOMPLETE;
  if (CK_RV lengths = templateCheckLengths(pTemplate, ulCount)) return lengths;
  dumpTemplate(pTemplate, ulCount);
  CreateTemplate entries;
  rv = createScan(pTemplate, ulCount, entries);
  if (rv != CKR_OK) return rv;

  // The object's file and its index entry are written under the token's
  // write lock, so that no PIN change runs between them.
  TokenWrite write;
  if (CK_RV locked = write.begin(hSession, session, slot)) return locked;
  const CK_OBJECT_HANDLE handle = getNewHandle();
  Made made;
  switch (entries.objectClass) {
    case CKO_CERTIFICATE: rv = createCertificate(*slot, *session, entries, handle, made); break;
    case CKO_PUBLIC_KEY: rv = createKey(*slot, *session, entries, handle, objTypePublicKey, made); break;
    case CKO_PRIVATE_KEY: rv = createKey(*slot, *session, entries, handle, objTypePrivateKey, made); break;
    case CKO_DATA: rv = createData(*session, entries, handle, made); break;
    default:  // a secret key: accepted, never stored
      *phObject = handle;
      return CKR_OK;
  }
  if (rv == CKR_OK && !made.replaced) rv = objPublish(*session, made.record, made.file, objVisibleOnCreate);
  if (rv == CKR_OK) *phObject = made.record.handle;
  return rv;
}

}  // namespace zud
