#include "module/core/object_create.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/openssl_context.h"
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
#include "common/ec_key.h"
#include "module/store/mnemonic.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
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
};

// The mnemonic text of a number, logged as every creation does.
void nameObject(std::uint32_t number, char (&mnemonic)[mnemonicSize]) {
  mnemonicText(number, mnemonic);
  trace(1, "      the hash is %s\n", mnemonic);
}

std::string nameText(const X509_NAME* name) {
  char text[1024] = {};
  X509_NAME_oneline(name, text, sizeof text);
  return text;
}

// True when the certificate file of that mnemonic holds exactly `value`
// (the same certificate created again).
bool sameCertificateStored(const SessionEntry& session, const char* mnemonic, std::int32_t type, X509* certificate) {
  std::string stored;
  const std::vector<unsigned char> der = derEncode(i2d_X509, certificate);
  const std::string path = objectFilePath(session.token->store.tokenIndex.directory, mnemonic, objectFileEnding(type));
  return fileReadWhole(path, stored) && !der.empty() &&
         stored.size() == der.size() && std::memcmp(stored.data(), der.data(), der.size()) == 0;
}

// Removes a file this call wrote when a later step fails.
CK_RV undoFile(const Made& made, CK_RV rv) {
  if (made.file == ObjectFile::madeNow) remove_object_file(made.record);
  return rv;
}

CK_RV createCertificate(SessionEntry& session, const CreateTemplate& entries, CK_OBJECT_HANDLE handle, Made& made) {
  // d2i_X509 moves the pointer it is given: a copy keeps the caller's template as it was.
  const unsigned char* der = static_cast<const unsigned char*>(entries.value->pValue);
  X509Ptr certificate(X509_new_ex(osslLibCtx(), nullptr));
  X509* raw = certificate.release();
  if (!raw || !d2i_X509(&raw, &der, static_cast<long>(entries.value->ulValueLen))) return CKR_DEVICE_ERROR;
  certificate.reset(raw);

  std::uint32_t number = 0;
  if (!certificateName(certificate.get(), number)) return CKR_DEVICE_ERROR;
  char mnemonic[mnemonicSize];
  nameObject(number, mnemonic);
  const X509_NAME* issuer = X509_get_issuer_name(certificate.get());
  const X509_NAME* subject = X509_get_subject_name(certificate.get());
  const std::int32_t type = X509_NAME_cmp(issuer, subject) == 0 ? objTypeCertificateSelf : objTypeCertificateIssued;
  const std::string subjectText = nameText(subject);

  made.file = objFileBefore(session.token->store.tokenIndex.directory, mnemonic, type);
  if (made.file == ObjectFile::existedBefore && !sameCertificateStored(session, mnemonic, type, certificate.get())) {
    // A renewed certificate of the same key (or subject): its file name is
    // taken by the old one, which the index, the cache and every handle
    // still stand for. It is refused; the old one is destroyed first.
    trace(1, "C_CreateObject: %s.d0 holds another certificate; destroy it before creating this one\n", mnemonic);
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  CK_RV rv = write_certificate(certificate.get(), session.token->store.tokenIndex.directory);
  if (rv != CKR_OK) return rv;
  made.record = buildDescriptor(session, handle, mnemonic, entries.label, entries.id, type, nameText(issuer),
                                std::vector<unsigned char>(subjectText.begin(), subjectText.end()));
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
  std::uint32_t number = 0;
  // Also refuses a modulus longer than the store's key names take.
  if (!keyHash(key.get(), number)) return CKR_ATTRIBUTE_VALUE_INVALID;
  char mnemonic[mnemonicSize];
  nameObject(number, mnemonic);

  PinScope pin(sesPin(session));
  made.file = objFileBefore(session.token->store.tokenIndex.directory, mnemonic, type);
  rv = isPrivate ? write_private_key(key.get(), session.token->store.tokenIndex.directory, pinCurrent())
                 : write_public_key(key.get(), session.token->store.tokenIndex.directory);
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
  std::uint32_t number = 0;
  if (!dataHash(value, length, number)) return CKR_DEVICE_ERROR;
  char mnemonic[mnemonicSize];
  nameObject(number, mnemonic);
  made.file = objFileBefore(session.token->store.tokenIndex.directory, mnemonic, objTypeData);
  CK_RV rv = write_data(value, length, session.token->store.tokenIndex.directory,
                        entries.isPrivate ? secretFileMode : publicFileMode);
  if (rv != CKR_OK) return rv;
  made.record = buildDataDescriptor(session, handle, mnemonic, entries.label, entries.application);
  return CKR_OK;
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
    case CKO_CERTIFICATE: rv = createCertificate(*session, entries, handle, made); break;
    case CKO_PUBLIC_KEY: rv = createKey(*slot, *session, entries, handle, objTypePublicKey, made); break;
    case CKO_PRIVATE_KEY: rv = createKey(*slot, *session, entries, handle, objTypePrivateKey, made); break;
    case CKO_DATA: rv = createData(*session, entries, handle, made); break;
    default:  // a secret key: accepted, never stored
      *phObject = handle;
      return CKR_OK;
  }
  if (rv == CKR_OK) rv = objPublish(*session, made.record, made.file, objVisibleOnCreate);
  if (rv == CKR_OK) *phObject = handle;
  return rv;
}

}  // namespace zud
