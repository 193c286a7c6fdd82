// RSA with PKCS#1 v1.5 padding: decryption and signing in the token,
// encryption for a certificate with OpenSSL.
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "common/openssl_context.h"
#include "kestrune/certificates.h"
#include "kestrune/errors.h"
#include "kestrune/keys.h"

namespace kestrune {
namespace {

using InitFunction = CK_RV (*)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
using RunFunction = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);

// A single-part CKM_RSA_PKCS operation with the private key in the token
// (C_DecryptInit and C_Decrypt, C_SignInit and C_Sign): the length is asked
// first (a null buffer), then the result. A result code.
int rsaInToken(const KeyObject* key, InitFunction init, RunFunction run, const ByteBuffer* input, Bytes& result) {
  if (!sessionKnown(key->session)) return KESTRUNE_E_SESSION;
  if (key->handle == 0 || key->keyClass != CKO_PRIVATE_KEY) return KESTRUNE_E_KEY_NOT_FOUND;
  const CK_SESSION_HANDLE session = key->session->handle;
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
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

int decryptWork(KeyObject* key, ByteBuffer* output, const ByteBuffer* input) {
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return KESTRUNE_E_NOT_OPEN;
  SecretBytes message;
  const int code = rsaInToken(key, p11->C_DecryptInit, p11->C_Decrypt, input, message.bytes());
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
  const int code = rsaInToken(key, p11->C_SignInit, p11->C_Sign, input, result);
  if (code != KESTRUNE_OK) return code;
  return bufferAssign(*signature, result) ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
}

int encryptWork(const CertListEntry* entry, const ByteBuffer* input, ByteBuffer* output) {
  if (!entry || !entry->certificate) return KESTRUNE_E_CERT_NOT_FOUND;
  zud::X509Ptr certificate;
  const int code = certLoad(*entry->certificate, certificate);
  if (code != KESTRUNE_OK) return code;
  EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  if (!key || !EVP_PKEY_is_a(key, "RSA")) return KESTRUNE_E_CERT_INVALID;
  zud::PkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(zud::osslLibCtx(), key, nullptr));
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
    return KESTRUNE_E_CRYPTO;
  }
  std::size_t length = 0;
  if (EVP_PKEY_encrypt(context.get(), nullptr, &length, input->data, input->length) != 1) return KESTRUNE_E_CRYPTO;
  Bytes result(length);
  // PKCS#1 v1.5 holds at most the modulus length - 11 bytes.
  if (input->length + 11 > static_cast<std::size_t>(EVP_PKEY_get_size(key)) ||
      EVP_PKEY_encrypt(context.get(), result.data(), &length, input->data, input->length) != 1) {
    return KESTRUNE_E_ENCRYPT;
  }
  result.resize(length);
  return bufferAssign(*output, result) ? KESTRUNE_OK : KESTRUNE_E_NO_MEMORY;
}

bool readable(const ByteBuffer* buffer) { return buffer && (buffer->data || buffer->length == 0); }

}  // namespace
}  // namespace kestrune

using namespace kestrune;

extern "C" {

int keyDecrypt(KeyObject* key, ByteBuffer* output, const ByteBuffer* input) {
  if (!key || !output || !readable(input) || (!output->data && output->length > 0)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return decryptWork(key, output, input); });
}

int privateKeySign(KeyObject* key, const ByteBuffer* input, ByteBuffer* signature) {
  if (!key || !signature || !readable(input)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return signWork(key, input, signature); });
}

int certificateEncrypt(const CertListEntry* entry, const ByteBuffer* input, ByteBuffer* output) {
  if (!output || !readable(input)) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return encryptWork(entry, input, output); });
}

}  // extern "C"
