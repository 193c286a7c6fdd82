// Importing a PKCS#12 file: its RSA private key (all eight components,
// extractable, not sensitive), the key's public key and certificate under
// the given label, and the file's other certificates under their subject's
// common name. Every object carries the id of its public key; an object the
// token already holds is not stored again.
#include <array>
#include <vector>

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

// Stores the private and public key unless the token has a key of that
// class and id; `privateKey` is the stored or existing private key.
int storeKeys(const TokenSession& session, EVP_PKEY* key, const std::string& label, const Bytes& id, Created& created,
              CK_OBJECT_HANDLE& privateKey) {
  std::array<SecretBytes, 8> components;
  for (std::size_t i = 0; i < components.size(); ++i) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, rsaComponentNames[i].param, &raw) != 1) return KESTRUNE_E_P12_CONTENT;
    components[i].bytes().resize(static_cast<std::size_t>(BN_num_bytes(raw)));
    BN_bn2bin(raw, components[i].bytes().data());
    BN_clear_free(raw);
  }
  const CK_ULONG rsa = CKK_RSA, privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
  for (CK_OBJECT_CLASS objectClass : {privateClass, publicClass}) {
    std::vector<CK_OBJECT_HANDLE> existing;
    CK_RV rv = objFindById(session, objectClass, id, existing);
    if (rv != CKR_OK) return kesCode(rv);
    CK_OBJECT_HANDLE object = existing.empty() ? 0 : existing.front();
    if (!object) {
      const bool isPrivate = objectClass == CKO_PRIVATE_KEY;
      std::vector<CK_ATTRIBUTE> attributes = {attrUlong(CKA_CLASS, objectClass), attrUlong(CKA_KEY_TYPE, rsa),
                                              attrBool(CKA_TOKEN, true), attr(CKA_LABEL, label), attr(CKA_ID, id)};
      if (isPrivate) {
        for (CK_ATTRIBUTE a :
             {attrBool(CKA_PRIVATE, true), attrBool(CKA_SENSITIVE, false), attrBool(CKA_EXTRACTABLE, true),
              attrBool(CKA_SIGN, true), attrBool(CKA_DECRYPT, true)}) {
          attributes.push_back(a);
        }
      } else {
        attributes.push_back(attrBool(CKA_VERIFY, true));
        attributes.push_back(attrBool(CKA_ENCRYPT, true));
      }
      for (std::size_t i = 0; i < (isPrivate ? components.size() : 2); ++i) {
        attributes.push_back(attr(rsaComponentNames[i].attribute, components[i].bytes()));
      }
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
