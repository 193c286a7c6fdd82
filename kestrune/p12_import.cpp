// Importing a PKCS#12 file: its RSA private key (all eight components) or
// EC private key (P-256, P-384 or P-521: the curve and the value),
// extractable and not sensitive, the key's public key and certificate under
// the given label, and the file's other certificates under their subject's
// common name. Every object carries the id of its public key; an object the
// token already holds is not stored again.
#include <array>
#include <vector>

#include "common/ec_key.h"
#include "common/openssl_context.h"
#include "kestrune/certificates.h"
#include "kestrune/errors.h"
#include "kestrune/key_id.h"
#include "kestrune/keys.h"
#include "kestrune/objects.h"
#include "kestrune/p12_read.h"
#include "kestrune/x509_util.h"

namespace kestrune {
namespace {

// What the import made, taken back unless the import completes.
class Created {
 public:
  explicit Created(const TokenSession& session) : session_(session) {}
  ~Created() {
    for (auto handle = handles_.rbegin(); handle != handles_.rend(); ++handle) objDestroy(session_, *handle);
  }
  Created(const Created&) = delete;
  Created& operator=(const Created&) = delete;

  void add(CK_OBJECT_HANDLE handle) { handles_.push_back(handle); }
  void keep() { handles_.clear(); }

 private:
  const TokenSession& session_;
  std::vector<CK_OBJECT_HANDLE> handles_;
};

// The values that make the private and the public key object of `key`
// beyond class, token, label and id: its type, usage and components.
struct KeyValues {
  std::vector<CK_ATTRIBUTE> privateEntries, publicEntries;
  std::array<SecretBytes, 8> secrets;  // what privateEntries point into
  Bytes params, point;                 // EC: what both point into
  CK_ULONG keyType = CKK_RSA;
};

int rsaValues(EVP_PKEY* key, KeyValues& v) {
  for (std::size_t i = 0; i < v.secrets.size(); ++i) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, rsaComponentNames[i].param, &raw) != 1) return KESTRUNE_E_P12_CONTENT;
    v.secrets[i].bytes().resize(static_cast<std::size_t>(BN_num_bytes(raw)));
    BN_bn2bin(raw, v.secrets[i].bytes().data());
    BN_clear_free(raw);
    v.privateEntries.push_back(attr(rsaComponentNames[i].attribute, v.secrets[i].bytes()));
    if (i < 2) v.publicEntries.push_back(attr(rsaComponentNames[i].attribute, v.secrets[i].bytes()));
  }
  v.privateEntries.push_back(attrBool(CKA_DECRYPT, true));
  v.publicEntries.push_back(attrBool(CKA_ENCRYPT, true));
  return KESTRUNE_OK;
}

int ecValues(EVP_PKEY* key, KeyValues& v) {
  const zud::EcCurve* curve = zud::ecCurveOfKey(key);
  v.keyType = CKK_EC;
  v.params = curve ? curve->oid : Bytes();
  v.point = zud::ecPointOctetString(key);
  v.secrets[0].bytes() = zud::ecPrivateValue(key);
  if (v.params.empty() || v.point.empty() || v.secrets[0].bytes().empty()) return KESTRUNE_E_P12_CONTENT;
  v.privateEntries = {attr(CKA_EC_PARAMS, v.params), attr(CKA_VALUE, v.secrets[0].bytes())};
  v.publicEntries = {attr(CKA_EC_PARAMS, v.params), attr(CKA_EC_POINT, v.point)};
  return KESTRUNE_OK;
}

// Stores the private and public key unless the token has a key of that
// class and id; `privateKey` is the stored or existing private key.
int storeKeys(const TokenSession& session, EVP_PKEY* key, const std::string& label, const Bytes& id, Created& created,
              CK_OBJECT_HANDLE& privateKey) {
  KeyValues values;
  const int code = EVP_PKEY_is_a(key, "RSA") ? rsaValues(key, values) : ecValues(key, values);
  if (code != KESTRUNE_OK) return code;
  const CK_ULONG privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
  for (CK_OBJECT_CLASS objectClass : {privateClass, publicClass}) {
    std::vector<CK_OBJECT_HANDLE> existing;
    CK_RV rv = objFindById(session, objectClass, id, existing);
    if (rv != CKR_OK) return kesCode(rv);
    CK_OBJECT_HANDLE object = existing.empty() ? 0 : existing.front();
    if (!object) {
      const bool isPrivate = objectClass == CKO_PRIVATE_KEY;
      std::vector<CK_ATTRIBUTE> attributes = {attrUlong(CKA_CLASS, objectClass), attrUlong(CKA_KEY_TYPE, values.keyType),
                                              attrBool(CKA_TOKEN, true), attr(CKA_LABEL, label), attr(CKA_ID, id)};
      if (isPrivate) {
        for (CK_ATTRIBUTE a :
             {attrBool(CKA_PRIVATE, true), attrBool(CKA_SENSITIVE, false), attrBool(CKA_EXTRACTABLE, true),
              attrBool(CKA_SIGN, true)}) {
          attributes.push_back(a);
        }
      } else {
        attributes.push_back(attrBool(CKA_VERIFY, true));
      }
      const std::vector<CK_ATTRIBUTE>& own = isPrivate ? values.privateEntries : values.publicEntries;
      attributes.insert(attributes.end(), own.begin(), own.end());
      rv = objCreate(session, attributes, object);
      if (rv != CKR_OK) return kesCode(rv);
      created.add(object);
    }
    if (objectClass == CKO_PRIVATE_KEY) privateKey = object;
  }
  return KESTRUNE_OK;
}

int storeCertificate(const TokenSession& session, X509* certificate, const std::string& label, Created& created) {
  CK_OBJECT_HANDLE object = 0;
  bool isNew = false;
  const int code = certStore(session, certificate, label, object, isNew);
  if (isNew) created.add(object);
  return code;
}

int importWork(TokenSession* session, const char* path, const char* password, const char* label,
               KeyObject** privateKey) {
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  P12Contents contents;
  int code = p12Read(path, password, contents);
  if (code != KESTRUNE_OK) return code;
  const std::string idText = keyIdOfKey(contents.key.get());
  if (idText.empty()) return KESTRUNE_E_CRYPTO;
  const Bytes id(idText.begin(), idText.end());

  Created created(*session);
  CK_OBJECT_HANDLE keyHandle = 0;
  code = storeKeys(*session, contents.key.get(), label, id, created, keyHandle);
  if (code == KESTRUNE_OK && contents.certificate) {
    code = storeCertificate(*session, contents.certificate.get(), label, created);
  }
  for (int i = 0; code == KESTRUNE_OK && i < sk_X509_num(contents.others.get()); ++i) {
    X509* other = sk_X509_value(contents.others.get(), i);
    code = storeCertificate(*session, other, x509CommonName(other), created);
  }
  if (code != KESTRUNE_OK) return code;
  *privateKey = keyObjectNew(session, keyHandle, CKO_PRIVATE_KEY, id, publicKeyDer(contents.key.get()));
  if (!*privateKey) return KESTRUNE_E_NO_MEMORY;
  created.keep();
  return KESTRUNE_OK;
}

}  // namespace
}  // namespace kestrune

extern "C" int p12Import(TokenSession* session, const char* path, const char* password, const char* label,
                         KeyObject** privateKey) {
  if (!path || !password || !label || !privateKey) return KESTRUNE_E_ARGUMENTS;
  *privateKey = nullptr;
  return kestrune::kesGuard([&] { return kestrune::importWork(session, path, password, label, privateKey); });
}
