#include "module/store/object_match.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "common/trace.h"
#include "module/store/der.h"
#include "module/store/descriptor.h"

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;

enum class Outcome { match, mismatch, passOn };

struct Result {
  CK_RV rv = CKR_OK;
  Outcome outcome = Outcome::mismatch;
};

Result of(Outcome outcome) { return Result{CKR_OK, outcome}; }
Result of(bool matched) { return of(matched ? Outcome::match : Outcome::mismatch); }
Result error(CK_RV rv) { return Result{rv, Outcome::mismatch}; }

bool isKey(std::int32_t type) { return type == objTypePublicKey || type == objTypePrivateKey; }

// The template value as a CK_ULONG; false when it is too short to be one.
bool ulongOf(const FindAttribute& a, CK_ULONG& value) {
  if (a.value.size() < sizeof value) return false;
  std::memcpy(&value, a.value.data(), sizeof value);
  return true;
}

bool startsWith(const Bytes& whole, const unsigned char* part, std::size_t length) {
  return whole.size() >= length && std::equal(part, part + length, whole.begin());
}

Result matchClass(const ObjectRecord& object, const FindAttribute& a) {
  CK_ULONG cls = 0;
  if (!ulongOf(a, cls)) return of(Outcome::mismatch);
  const std::int32_t t = object.type;
  switch (cls) {
    case CKO_CERTIFICATE:
      return of(t == objTypeCertificate || t == objTypeCertificateIssued || t == objTypeCertificateSelf
                    ? Outcome::match
                    : Outcome::passOn);
    case CKO_PUBLIC_KEY: return of(t == objTypePublicKey ? Outcome::match : Outcome::passOn);
    case CKO_PRIVATE_KEY: return of(t == objTypePrivateKey ? Outcome::match : Outcome::passOn);
    case CKO_DATA: return of(t == objTypeData ? Outcome::match : Outcome::passOn);
    case CKO_SECRET_KEY: return of(Outcome::mismatch);
    default: return of(Outcome::mismatch);
  }
}

Result matchLabel(const ObjectRecord& object, const FindAttribute& a) {
  Bytes label;
  if (!descField(object.comment, descLabel, label)) return of(false);
  return of(startsWith(a.value, label.data(), label.size()));
}

Result matchApplication(const ObjectRecord& object, const FindAttribute& a) {
  Bytes application;
  if (!descField(object.comment, descApplication, application)) return of(false);
  return of(startsWith(application, a.value.data(), a.value.size()));
}

Result matchId(const ObjectRecord& object, const FindAttribute& a) {
  Bytes id;
  bool matched;
  if (descField(object.comment, descId, id)) {
    matched = startsWith(a.value, id.data(), id.size());
  } else {
    // The mnemonic text with its terminating zero byte stands for the id.
    Bytes mnemonic(object.mnemonic, object.mnemonic + std::strlen(object.mnemonic) + 1);
    matched = startsWith(mnemonic, a.value.data(), a.value.size());
  }
  if (matched) trace(1, "\tMatch\n");
  return of(matched);
}

// Compares the DER encoding of a certificate part with the template value:
// `prefix` lets the template hold more bytes than the encoding.
Result matchCertificatePart(const AttributeSources& sources, const FindAttribute& a, Bytes (*part)(X509*),
                            bool prefix, CK_RV failure) {
  X509* certificate = nullptr;
  CK_RV rv = sources.certificate ? sources.certificate(&certificate) : CKR_DEVICE_ERROR;
  if (rv != CKR_OK) return error(failure != CKR_OK ? failure : rv);
  Bytes encoding = part(certificate);
  if (prefix) return of(startsWith(a.value, encoding.data(), encoding.size()));
  return of(a.value == encoding);
}

Result evaluate(const ObjectRecord& object, const FindAttribute& a, const AttributeSources& sources) {
  switch (a.type) {
    case CKA_CLASS: return matchClass(object, a);
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE: return of(Outcome::match);
    case CKA_LABEL: return matchLabel(object, a);
    case CKA_APPLICATION: return matchApplication(object, a);
    case CKA_ID: return matchId(object, a);
    case CKA_VALUE:
      return matchCertificatePart(sources, a, [](X509* c) { return derEncode(i2d_X509, c); }, true, CKR_OK);
    case CKA_CERTIFICATE_TYPE: {
      CK_ULONG type = 0;
      return of(ulongOf(a, type) && type == CKC_X_509);
    }
    case CKA_ISSUER:
      if (isKey(object.type)) return of(Outcome::passOn);
      return matchCertificatePart(
          sources, a, [](X509* c) { return derEncode(i2d_X509_NAME, X509_get_issuer_name(c)); }, false, CKR_OK);
    case CKA_SUBJECT:
      if (isKey(object.type)) return of(Outcome::passOn);
      return matchCertificatePart(
          sources, a, [](X509* c) { return derEncode(i2d_X509_NAME, X509_get_subject_name(c)); }, false, CKR_OK);
    case CKA_SERIAL_NUMBER:
      trace(1, "\tReading serial number\n");
      if (isKey(object.type)) return of(Outcome::passOn);
      return matchCertificatePart(
          sources, a, [](X509* c) { return derEncode(i2d_ASN1_INTEGER, X509_get0_serialNumber(c)); }, false,
          CKR_DEVICE_ERROR);
    case CKA_KEY_TYPE: {
      EVP_PKEY* key = nullptr;
      CK_RV rv = sources.privateKey ? sources.privateKey(&key) : CKR_USER_NOT_LOGGED_IN;
      if (rv != CKR_OK) return error(CKR_USER_NOT_LOGGED_IN);
      CK_ULONG type = 0;
      return of(ulongOf(a, type) && type == (isKey(object.type) ? object.keyType : CKK_RSA));
    }
    case CKA_EC_PARAMS:
    case CKA_EC_POINT: {
      // Compared with the value the object answers; objects without one
      // (certificates, RSA keys) do not match.
      std::vector<unsigned char> buffer(256);
      CK_ATTRIBUTE attribute{a.type, buffer.data(), static_cast<CK_ULONG>(buffer.size())};
      CK_RV rv = attrRead(object, sources, attribute);
      if (rv == CKR_ATTRIBUTE_TYPE_INVALID) return of(Outcome::mismatch);
      if (rv != CKR_OK) return error(rv);
      buffer.resize(attribute.ulValueLen);
      return of(buffer == a.value);
    }
    case CKA_MODULUS: return of(Outcome::passOn);
    default:
      trace(1, "\n\ttype not managed %ld\n\n", static_cast<long>(a.type));
      return of(Outcome::mismatch);
  }
}

// The attributes matched against the object's descriptor.
bool readsDescriptor(CK_ATTRIBUTE_TYPE type) {
  return type == CKA_LABEL || type == CKA_APPLICATION || type == CKA_ID;
}

// An attribute whose evaluation reads neither the certificate nor the key,
// so it cannot fail: all but the certificate parts (which a key passes on
// without reading anything) and the key type.
bool isCheap(const ObjectRecord& object, CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_VALUE:
    case CKA_KEY_TYPE: return false;
    case CKA_ISSUER:
    case CKA_SUBJECT:
    case CKA_SERIAL_NUMBER: return isKey(object.type);
    default: return true;
  }
}

// An attribute that only matches or not, and cannot fail.
bool endsLeftOut(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_CLASS:
    case CKA_VALUE:
    case CKA_ISSUER:
    case CKA_SUBJECT:
    case CKA_SERIAL_NUMBER:
    case CKA_KEY_TYPE:
    case CKA_MODULUS: return false;
    default: return true;
  }
}

}  // namespace

CK_RV findEvaluate(const ObjectRecord& object, const std::vector<FindAttribute>& search,
                   const AttributeSources& sources, bool& matched) {
  matched = false;
  if (std::all_of(search.begin(), search.end(), [&](const FindAttribute& a) { return isCheap(object, a.type); })) {
    // No attribute can fail: the object matches when every attribute does,
    // whatever the order, so what the index entry tells goes first and the
    // descriptor is read only for an object of the class sought.
    auto matches = [&](const FindAttribute& a) { return evaluate(object, a, sources).outcome == Outcome::match; };
    for (const FindAttribute& a : search) {
      if (!readsDescriptor(a.type) && !matches(a)) return CKR_OK;
    }
    for (const FindAttribute& a : search) {
      if (readsDescriptor(a.type) && !matches(a)) return CKR_OK;
    }
    matched = true;
    return CKR_OK;
  }
  // In template order, as an attribute that reads the certificate or the key
  // may fail the search: an attribute that passes on leaves the object out
  // but goes on to the next attribute; the next one that matches or not ends
  // the evaluation. Once the object is left out, an attribute that can
  // neither fail nor pass on ends it without being looked at.
  std::size_t counter = 0, evaluated = 0;
  for (const FindAttribute& a : search) {
    if (counter != evaluated && endsLeftOut(a.type)) break;
    ++evaluated;
    Result r = evaluate(object, a, sources);
    if (r.rv != CKR_OK) return r.rv;
    if (r.outcome == Outcome::passOn) continue;
    if (r.outcome == Outcome::match) ++counter;
    if (counter == 0 || counter != evaluated) break;
  }
  matched = counter == search.size();
  return CKR_OK;
}

}  // namespace zud
