// Exporting a key of the token to a new PKCS#12 file: the key's components
// (RSA) or curve and value (EC) read back from the token, its certificate and, when asked, the
// certificates that issued it up to a self-signed one, written with
// OpenSSL's default algorithms, mode 0600, whole or not at all.
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <array>
#include <vector>

#include "common/ec_key.h"
#include "common/openssl_context.h"
#include "common/safe_file.h"
#include "kestrune/certificates.h"
#include "kestrune/errors.h"
#include "kestrune/keys.h"
#include "kestrune/objects.h"
#include "kestrune/x509_util.h"

namespace kestrune {
namespace {

// A sensitive or unextractable key keeps its secret components.
bool withheld(CK_RV rv, const SecretBytes& value) {
  return rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_KEY_UNEXTRACTABLE || rv == CKR_ATTRIBUTE_TYPE_INVALID ||
         (rv == CKR_OK && value.bytes().empty());
}

// An EC private key rebuilt from its curve and value in the token.
int readEcKey(const TokenSession& session, CK_OBJECT_HANDLE handle, zud::PkeyPtr& key) {
  Bytes params;
  CK_RV rv = objAttribute(session, handle, CKA_EC_PARAMS, params);
  if (rv != CKR_OK) return kesCode(rv);
  const zud::EcCurve* curve = zud::ecCurveOfParams(params.data(), params.size());
  if (!curve) return KESTRUNE_E_P12_CONTENT;
  SecretBytes value;
  rv = objSecretAttribute(session, handle, CKA_VALUE, value);
  if (withheld(rv, value)) return KESTRUNE_E_NOT_EXTRACTABLE;
  if (rv != CKR_OK) return kesCode(rv);
  key = zud::ecPrivateFromValue(*curve, value.bytes().data(), value.bytes().size());
  return key ? KESTRUNE_OK : KESTRUNE_E_CRYPTO;
}

// The private key rebuilt from its components in the token.
int readKey(const TokenSession& session, CK_OBJECT_HANDLE handle, zud::PkeyPtr& key) {
  if (keyTypeOf(session, handle) == CKK_EC) return readEcKey(session, handle, key);
  std::array<SecretBytes, 8> components;
  std::vector<RsaComponent> named;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const CK_RV rv = objSecretAttribute(session, handle, rsaComponentNames[i].attribute, components[i]);
    if (withheld(rv, components[i])) return KESTRUNE_E_NOT_EXTRACTABLE;
    if (rv != CKR_OK) return kesCode(rv);
    named.push_back({rsaComponentNames[i].param, &components[i].bytes()});
  }
  key = rsaKeyFrom(named, true);
  return key ? KESTRUNE_OK : KESTRUNE_E_CRYPTO;
}

// The certificates among the objects, parsed.
std::vector<zud::X509Ptr> certificatesOf(TokenSession* session, const std::vector<CK_OBJECT_HANDLE>& objects) {
  std::vector<zud::X509Ptr> certificates;
  for (CK_OBJECT_HANDLE object : objects) {
    zud::X509Ptr certificate;
    if (certLoad(Certificate{session, object}, certificate) == KESTRUNE_OK)
      certificates.push_back(std::move(certificate));
  }
  return certificates;
}

// The issuers of `certificate` found in the token, nearest first, up to a
// self-issued one. A certificate is taken once, so a loop of issuers ends.
int issuerChain(TokenSession* session, X509* certificate, STACK_OF(X509) * chain) {
  std::vector<CK_OBJECT_HANDLE> objects;
  const CK_ULONG objectClass = CKO_CERTIFICATE;
  const CK_RV rv = objFind(*session, {attrUlong(CKA_CLASS, objectClass)}, objects);
  if (rv != CKR_OK) return kesCode(rv);
  std::vector<zud::X509Ptr> candidates = certificatesOf(session, objects);
  std::vector<bool> taken(candidates.size(), false);
  X509* current = certificate;
  while (!x509SelfIssued(current)) {
    std::size_t next = candidates.size();
    for (std::size_t i = 0; i < candidates.size() && next == candidates.size(); ++i) {
      if (!taken[i] && X509_cmp(candidates[i].get(), certificate) != 0 &&
          X509_check_issued(candidates[i].get(), current) == X509_V_OK) {
        next = i;
      }
    }
    if (next == candidates.size()) break;
    taken[next] = true;
    if (!X509_add_cert(chain, candidates[next].get(), X509_ADD_FLAG_UP_REF)) return KESTRUNE_E_NO_MEMORY;
    current = candidates[next].get();
  }
  return KESTRUNE_OK;
}

// The certificate of the key: the one with its id whose public key is the key's.
zud::X509Ptr keyCertificate(TokenSession* session, const Bytes& id, EVP_PKEY* key) {
  std::vector<CK_OBJECT_HANDLE> objects;
  if (objFindById(*session, CKO_CERTIFICATE, id, objects) != CKR_OK) return nullptr;
  for (zud::X509Ptr& certificate : certificatesOf(session, objects)) {
    if (X509_check_private_key(certificate.get(), key) == 1) return std::move(certificate);
  }
  return nullptr;
}

int exportWork(TokenSession* session, const ByteBuffer* keyId, int chain, const char* path, const char* password) {
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  const Bytes id = bytesOf(keyId);
  CK_OBJECT_HANDLE handle = 0;
  int code = keyFindPrivate(*session, id, handle);
  if (code != KESTRUNE_OK) return code;
  zud::PkeyPtr key;
  code = readKey(*session, handle, key);
  if (code != KESTRUNE_OK) return code;
  Bytes label;
  if (objAttribute(*session, handle, CKA_LABEL, label) != CKR_OK) label.clear();
  const std::string name(label.begin(), label.end());

  zud::X509Ptr certificate = keyCertificate(session, id, key.get());
  X509StackPtr issuers(sk_X509_new_null());
  if (!issuers) return KESTRUNE_E_NO_MEMORY;
  if (chain && certificate) {
    code = issuerChain(session, certificate.get(), issuers.get());
    if (code != KESTRUNE_OK) return code;
  }
  // Key and certificate encryption, iterations and MAC: OpenSSL's defaults.
  Pkcs12Ptr p12(PKCS12_create_ex(password, name.empty() ? nullptr : name.c_str(), key.get(), certificate.get(),
                                 sk_X509_num(issuers.get()) > 0 ? issuers.get() : nullptr, 0, 0, 0, 0, 0,
                                 zud::osslLibCtx(), nullptr));
  if (!p12) return KESTRUNE_E_CRYPTO;
  const Bytes file = derOf<PKCS12, i2d_PKCS12>(p12.get());
  if (file.empty()) return KESTRUNE_E_CRYPTO;
  // The file holds the private key: readable by its owner only.
  return zud::safeWriteWhole(path, file.data(), file.size(), 0600) ? KESTRUNE_OK : KESTRUNE_E_FILE_WRITE;
}

}  // namespace
}  // namespace kestrune

extern "C" int p12Export(TokenSession* session, const ByteBuffer* keyId, int chain, const char* path,
                         const char* password) {
  if (!keyId || !path || !*path || !password) return KESTRUNE_E_ARGUMENTS;
  return kestrune::kesGuard([&] { return kestrune::exportWork(session, keyId, chain, path, password); });
}
