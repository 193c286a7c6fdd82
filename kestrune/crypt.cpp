// RSA: decryption (PKCS#1 v1.5 or OAEP) and signing in the token,
// encryption for a certificate or a key of the token with OpenSSL.
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "common/openssl_context.h"
#include "kestrune/certificates.h"
#include "kestrune/errors.h"
#include "kestrune/keys.h"
#include "kestrune/objects.h"

namespace kestrune {
namespace {

using InitFunction = CK_RV (*)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
using RunFunction = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);

// The paddings the library offers: PKCS#1 v1.5, and OAEP with the standard's
// default parameters (SHA-1, MGF1 with SHA-1, no label), which every token
// that offers OAEP decrypts.
bool paddingKnown(unsigned long mechanism) { return mechanism == CKM_RSA_PKCS || mechanism == CKM_RSA_PKCS_OAEP; }

// A single-part RSA operation with the private key in the token
// (C_DecryptInit and C_Decrypt, C_SignInit and C_Sign): the length is asked
// first (a null buffer), then the result. A result code.
int rsaInToken(const KeyObject* key, CK_MECHANISM_TYPE type, InitFunction init, RunFunction run,
               const ByteBuffer* input, Bytes& result) {
  if (!sessionKnown(key->session)) return KESTRUNE_E_SESSION;
  if (key->handle == 0 || key->keyClass != CKO_PRIVATE_KEY) return KESTRUNE_E_KEY_NOT_FOUND;
  const CK_SESSION_HANDLE session = key->session->handle;
  CK_RSA_PKCS_OAEP_PARAMS oaep = {CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
  CK_MECHANISM mechanism = {type, nullptr, 0};
  if (type == CKM_RSA_PKCS_OAEP) mechanism = {type, &oaep, sizeof oaep};
  CK_RV rv = init(session, &mechanism, key->handle);
  CK_ULONG length = 0;
  if (rv == CKR_OK) rv = run(session, input->data, input->length, nullptr, &length);
  if (rv == CKR_OK) {
    result.assign(length, 0);
    rv = run(session, input->data, input->length, result.data(), &length);
  }
  if (rv != CKR_OK) return kesCode(rv);
  result.resize(length);
  return KESTRUNE_OK;
}

int decryptWork(KeyObject* key, unsigned long padding, ByteBuffer* output, const ByteBuffer* input) {
  if (!paddingKnown(padding)) return KESTRUNE_E_MECHANISM;
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return KESTRUNE_E_NOT_OPEN;
  if (!keyIsRsa(key)) return KESTRUNE_E_CERT_INVALID;  // an EC key signs only
  SecretBytes message;
  const int code = rsaInToken(key, padding, p11->C_DecryptInit, p11->C_Decrypt, input, message.bytes());
  // Whatever the module calls it, data the key does not decrypt is a failed decryption.
  if (code == KESTRUNE_E_MODULE_FAILURE || code == KESTRUNE_E_ENCRYPT) return KESTRUNE_E_DECRYPT;
  if (code != KESTRUNE_OK) return code;
  if (message.bytes().size() > output->length) return KESTRUNE_E_BUFFER_TOO_SMALL;
  if (!message.bytes().empty()) std::memcpy(output->data, message.bytes().data(), message.bytes().size());
  output->length = message.bytes().size();
  return KESTRUNE_OK;
}

int signWork(KeyObject* key, const ByteBuffer* input, ByteBuffer* signature) {
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return KESTRUNE_E_NOT_OPEN;
  Bytes result;
  const int code = rsaInToken(key, CKM_RSA_PKCS, p11->C_SignInit, p11->C_Sign, input, result);
  if (code != KESTRUNE_OK) return code;
  return bufferAssign(*signature, result) ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
}

// Encrypts with an RSA public key, with OpenSSL; the output buffer becomes
// the library's.
int rsaEncrypt(EVP_PKEY* key, unsigned long padding, const ByteBuffer* input, ByteBuffer* output) {
  if (!key || !EVP_PKEY_is_a(key, "RSA")) return KESTRUNE_E_CERT_INVALID;
  const bool oaep = padding == CKM_RSA_PKCS_OAEP;
  zud::PkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(zud::osslLibCtx(), key, nullptr));
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) != 1 ||
      (oaep && (EVP_PKEY_CTX_set_rsa_oaep_md_name(context.get(), "SHA1", nullptr) != 1 ||
                EVP_PKEY_CTX_set_rsa_mgf1_md_name(context.get(), "SHA1", nullptr) != 1))) {
    return KESTRUNE_E_CRYPTO;
  }
  std::size_t length = 0;
  if (EVP_PKEY_encrypt(context.get(), nullptr, &length, input->data, input->length) != 1) return KESTRUNE_E_CRYPTO;
  Bytes result(length);
  // PKCS#1 v1.5 holds at most the modulus length - 11 bytes, OAEP with
  // SHA-1 the modulus length - 42.
  const std::size_t overhead = oaep ? 2 * 20 + 2 : 11;
  if (input->length + overhead > static_cast<std::size_t>(EVP_PKEY_get_size(key)) ||
      EVP_PKEY_encrypt(context.get(), result.data(), &length, input->data, input->length) != 1) {
    return KESTRUNE_E_ENCRYPT;
  }
  result.resize(length);
  return bufferAssign(*output, result) ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
}

int encryptWork(const CertListEntry* entry, const ByteBuffer* input, ByteBuffer* output) {
  if (!entry || !entry->certificate) return KESTRUNE_E_CERT_NOT_FOUND;
  zud::X509Ptr certificate;
  const int code = certLoad(*entry->certificate, certificate);
  if (code != KESTRUNE_OK) return code;
  return rsaEncrypt(X509_get0_pubkey(certificate.get()), CKM_RSA_PKCS, input, output);
}

// The public key of the key with that id: its certificate's, or, when it
// has none, its public key object's.
int publicKeyOfId(TokenSession& session, const Bytes& id, zud::PkeyPtr& key) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_RV rv = objFindById(session, CKO_CERTIFICATE, id, found);
  if (rv != CKR_OK) return kesCode(rv);
  if (!found.empty()) {
    zud::X509Ptr certificate;
    const int code = certLoad(Certificate{&session, found.front()}, certificate);
    if (code != KESTRUNE_OK) return code;
    key.reset(X509_get_pubkey(certificate.get()));
    return key ? KESTRUNE_OK : KESTRUNE_E_CERT_INVALID;
  }
  rv = objFindById(session, CKO_PUBLIC_KEY, id, found);
  if (rv != CKR_OK) return kesCode(rv);
  if (found.empty()) return KESTRUNE_E_CERT_NOT_FOUND;
  const Bytes der = keyPublicDer(session, found.front());
  const unsigned char* cursor = der.data();
  key.reset(d2i_PUBKEY_ex(nullptr, &cursor, static_cast<long>(der.size()), zud::osslLibCtx(), nullptr));
  return key ? KESTRUNE_OK : KESTRUNE_E_NOT_EXTRACTABLE;
}

int idEncryptWork(TokenContext* context, const ByteBuffer* keyId, unsigned long padding, const ByteBuffer* input,
                  ByteBuffer* output) {
  if (!paddingKnown(padding)) return KESTRUNE_E_MECHANISM;
  if (!sessionKnown(context->session)) return KESTRUNE_E_SESSION;
  zud::PkeyPtr key;
  const int code = publicKeyOfId(*context->session, bytesOf(keyId), key);
  if (code != KESTRUNE_OK) return code;
  return rsaEncrypt(key.get(), padding, input, output);
}

bool readable(const ByteBuffer* buffer) { return buffer && (buffer->data || buffer->length == 0); }

}  // namespace
}  // namespace kestrune

using namespace kestrune;

extern "C" {

int keyDecryptMechanism(KeyObject* key, unsigned long mechanism, ByteBuffer* output, const ByteBuffer* input) {
  if (!key || !output || !readable(input) || (!output->data && output->length > 0)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return decryptWork(key, mechanism, output, input); });
}

int keyDecrypt(KeyObject* key, ByteBuffer* output, const ByteBuffer* input) {
  return keyDecryptMechanism(key, CKM_RSA_PKCS, output, input);
}

int privateKeySign(KeyObject* key, const ByteBuffer* input, ByteBuffer* signature) {
  if (!key || !signature || !readable(input)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return signWork(key, input, signature); });
}

int certificateEncrypt(const CertListEntry* entry, const ByteBuffer* input, ByteBuffer* output) {
  if (!output || !readable(input)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return encryptWork(entry, input, output); });
}

int keyIdEncrypt(TokenContext* context, const ByteBuffer* keyId, unsigned long mechanism, const ByteBuffer* input,
                 ByteBuffer* output) {
  if (!context || !keyId || !output || !readable(input)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return idEncryptWork(context, keyId, mechanism, input, output); });
}

}  // extern "C"
