// Finding, reading, storing, deleting certificates.
#include "kestrune/certificates.h"

#include <vector>

#include "kestrune/errors.h"
#include "kestrune/key_id.h"
#include "kestrune/objects.h"
#include "kestrune/x509_util.h"

namespace kestrune {
namespace {

// Searches the context's session for certificate objects whose CKA_ID equals the key id and takes
// the first handle. A search error maps through kesCode. With no match the result is
// KESTRUNE_E_CERT_NOT_FOUND and the Certificate is left unchanged.
int findWork(TokenContext* context, const ByteBuffer* keyId, Certificate* certificate) {
  if (!sessionKnown(context->session)) return KESTRUNE_E_SESSION;
  std::vector<CK_OBJECT_HANDLE> found;
  const CK_RV rv = objFindById(*context->session, CKO_CERTIFICATE, bytesOf(keyId), found);
  if (rv != CKR_OK) return kesCode(rv);
  if (found.empty()) return KESTRUNE_E_CERT_NOT_FOUND;
  certificate->session = context->session;
  certificate->handle = found.front();
  return KESTRUNE_OK;
}

int storeWork(TokenSession* session, const ByteBuffer* bytes, const char* label) {
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  // The input must parse as X.509 before anything is written to the token.
  zud::X509Ptr certificate = x509Parse(bytesOf(bytes));
  if (!certificate) return KESTRUNE_E_CERT_INVALID;
  CK_OBJECT_HANDLE object = 0;
  bool created = false;
  // Without a label the certificate's common name is used. object and created are dropped, so a
  // certificate already in the token also returns success.
  return certStore(*session, certificate.get(), label ? label : x509CommonName(certificate.get()), object, created);
}

}  // namespace

int certRead(const Certificate& certificate, Bytes& der) {
  if (!sessionKnown(certificate.session)) return KESTRUNE_E_SESSION;
  const CK_RV rv = objAttribute(*certificate.session, certificate.handle, CKA_VALUE, der);
  // A handle no longer in the token is reported as a missing certificate rather than a module
  // error.
  if (rv == CKR_OBJECT_HANDLE_INVALID) return KESTRUNE_E_CERT_NOT_FOUND;
  return kesCode(rv);
}

int certLoad(const Certificate& certificate, zud::X509Ptr& parsed) {
  Bytes der;
  const int code = certRead(certificate, der);
  if (code != KESTRUNE_OK) return code;
  parsed = x509Parse(der);
  return parsed ? KESTRUNE_OK : KESTRUNE_E_CERT_INVALID;
}

int certStore(const TokenSession& session, X509* certificate, const std::string& label, CK_OBJECT_HANDLE& object,
              bool& created) {
  created = false;
  // The id is the key id of the certificate's public key, so the certificate carries the same
  // CKA_ID as the key objects named by that rule.
  const std::string id = keyIdOfKey(X509_get0_pubkey(certificate));
  const Bytes value = x509Der(certificate);
  if (id.empty() || value.empty()) return KESTRUNE_E_CERT_INVALID;
  const Bytes idBytes(id.begin(), id.end());
  std::vector<CK_OBJECT_HANDLE> sameId;
  CK_RV rv = objFindById(session, CKO_CERTIFICATE, idBytes, sameId);
  if (rv != CKR_OK) return kesCode(rv);
  // Only an identical DER counts as already stored; a different certificate for the same key is
  // added beside it. A candidate whose value cannot be read is passed over.
  for (CK_OBJECT_HANDLE candidate : sameId) {
    Bytes der;
    if (objAttribute(session, candidate, CKA_VALUE, der) == CKR_OK && der == value) {
      object = candidate;
      return KESTRUNE_OK;
    }
  }
  // The subject, issuer and serial number go into the object as their DER encodings.
  const Bytes subject = derOf<X509_NAME, i2d_X509_NAME>(X509_get_subject_name(certificate));
  const Bytes issuer = derOf<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(certificate));
  const Bytes serial = derOf<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(certificate));
  const CK_ULONG objectClass = CKO_CERTIFICATE, certificateType = CKC_X_509;
  // Creates a persistent token object (CKA_TOKEN true). On failure created stays false.
  rv = objCreate(
      session,
      {attrUlong(CKA_CLASS, objectClass), attrBool(CKA_TOKEN, true), attrUlong(CKA_CERTIFICATE_TYPE, certificateType),
       attr(CKA_LABEL, label), attr(CKA_ID, idBytes), attr(CKA_SUBJECT, subject), attr(CKA_ISSUER, issuer),
       attr(CKA_SERIAL_NUMBER, serial), attr(CKA_VALUE, value)},
      object);
  if (rv != CKR_OK) return kesCode(rv);
  created = true;
  return KESTRUNE_OK;
}

}  // namespace kestrune

using namespace kestrune;

extern "C" {

int certificateFind(TokenContext* context, const ByteBuffer* keyId, Certificate* certificate) {
  if (!context || !keyId || !certificate) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return findWork(context, keyId, certificate); });
}

int certificateDelete(Certificate* certificate) {
  if (!certificate) return KESTRUNE_E_ARGUMENTS;
  // A stale handle is reported as KESTRUNE_E_CERT_NOT_FOUND; the Certificate record itself is left
  // as it is.
  return kesGuard([&]() -> int {
    if (!sessionKnown(certificate->session)) return KESTRUNE_E_SESSION;
    const CK_RV rv = objDestroy(*certificate->session, certificate->handle);
    return rv == CKR_OBJECT_HANDLE_INVALID ? KESTRUNE_E_CERT_NOT_FOUND : kesCode(rv);
  });
}

int certificateValue(const Certificate* certificate, ByteBuffer* der) {
  if (!certificate || !der) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&]() -> int {
    Bytes value;
    const int code = certRead(*certificate, value);
    if (code != KESTRUNE_OK) return code;
    // The new DER buffer belongs to the caller, who releases it with bufferFree.
    return bufferAssign(*der, value) ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
  });
}

int certificateStore(TokenSession* session, const ByteBuffer* certificate, const char* label) {
  // Only the certificate buffer is checked here; the session is checked inside the guard by
  // storeWork.
  if (!certificate) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return storeWork(session, certificate, label); });
}

}  // extern "C"
