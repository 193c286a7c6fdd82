// The RSA_METHOD route to a token key. RSA_METHOD is deprecated in OpenSSL
// 3 but is still how a legacy key hands its private operation to outside
// code; the deprecation warnings are silenced in this file only.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tools/runtests/smime/token_key.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>

namespace smime {

struct TokenKey::MethodHolder {
  RSA_METHOD* method = nullptr;
  ~MethodHolder() { RSA_meth_free(method); }
};

namespace {

// The DER DigestInfo of a digest of the given algorithm.
bool digestInfo(int type, const unsigned char* digest, unsigned int length, std::string& der) {
  std::unique_ptr<X509_SIG, void (*)(X509_SIG*)> sig(X509_SIG_new(), X509_SIG_free);
  if (!sig) return false;
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* octets = nullptr;
  X509_SIG_getm(sig.get(), &algorithm, &octets);
  ASN1_OBJECT* object = OBJ_nid2obj(type);
  if (!object || OBJ_length(object) == 0 || !X509_ALGOR_set0(algorithm, object, V_ASN1_NULL, nullptr) ||
      !ASN1_OCTET_STRING_set(octets, digest, static_cast<int>(length)))
    return false;
  unsigned char* out = nullptr;
  int size = i2d_X509_SIG(sig.get(), &out);
  if (size <= 0) return false;
  der.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
  OPENSSL_free(out);
  return true;
}

int signInToken(int type, const unsigned char* digest, unsigned int length, unsigned char* signature,
                unsigned int* signatureLength, const RSA* rsa) {
  auto* key = static_cast<KeyObject*>(RSA_meth_get0_app_data(RSA_get_method(rsa)));
  std::string input;
  if (!key || !digestInfo(type, digest, length, input)) return 0;
  ByteBuffer in{reinterpret_cast<unsigned char*>(input.data()), input.size()};
  ByteBuffer out{nullptr, 0};
  int result = privateKeySign(key, &in, &out);
  bool fits = result == KESTRUNE_OK && out.length <= static_cast<std::size_t>(RSA_size(rsa));
  if (fits) {
    std::memcpy(signature, out.data, out.length);
    *signatureLength = static_cast<unsigned int>(out.length);
  }
  bufferFree(&out);
  return fits ? 1 : 0;
}

// OpenSSL calls this through its C frames: no exception may leave it.
int tokenSign(int type, const unsigned char* digest, unsigned int length, unsigned char* signature,
              unsigned int* signatureLength, const RSA* rsa) {
  try {
    return signInToken(type, digest, length, signature, signatureLength, rsa);
  } catch (...) {
    return 0;
  }
}

// The key's other private operations are not offered: nothing may fall
// back to a private key that is not here.
int refusePrivate(int, const unsigned char*, unsigned char*, RSA*, int) { return -1; }

}  // namespace

TokenKey::TokenKey(X509* certificate, KeyObject* key) : method_(std::make_unique<MethodHolder>()) {
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
  if (!publicKey || EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA) return;
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  if (!EVP_PKEY_get_bn_param(publicKey, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(publicKey, OSSL_PKEY_PARAM_RSA_E, &e)) {
    BN_free(n);
    return;
  }
  companion::BignumPtr modulus(n), exponent(e);

  method_->method = RSA_meth_dup(RSA_PKCS1_OpenSSL());
  if (!method_->method || !RSA_meth_set1_name(method_->method, "token key") ||
      !RSA_meth_set0_app_data(method_->method, key) || !RSA_meth_set_sign(method_->method, tokenSign) ||
      !RSA_meth_set_priv_enc(method_->method, refusePrivate) || !RSA_meth_set_priv_dec(method_->method, refusePrivate))
    return;
  std::unique_ptr<RSA, void (*)(RSA*)> rsa(RSA_new(), RSA_free);
  if (!rsa || !RSA_set_method(rsa.get(), method_->method)) return;
  if (!RSA_set0_key(rsa.get(), modulus.get(), exponent.get(), nullptr)) return;
  modulus.release();
  exponent.release();
  RSA_set_flags(rsa.get(), RSA_FLAG_EXT_PKEY);
  companion::PkeyPtr pkey(EVP_PKEY_new());
  if (!pkey || !EVP_PKEY_assign_RSA(pkey.get(), rsa.get())) return;
  rsa.release();
  pkey_ = std::move(pkey);
}

TokenKey::~TokenKey() = default;

}  // namespace smime
