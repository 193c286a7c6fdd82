/*
 * Makes the demo's objects in software with OpenSSL and hands them to the token. It builds an RSA
 * key, a CA key and a certificate for the first issued by the second, then makes three
 * C_CreateObject calls sharing one label and id. It then searches by that id and prints class,
 * label, id and sizes for each match. The private key travels as raw big-number components copied
 * out of the OpenSSL key, and these are wiped after creation. Every Cryptoki step is printed with
 * the name of its return code.
 */
#include "tools/demo/demo_objects.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ck_names.h"
#include "common/ossl_ptr.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zud::PkeyPtr;
using zud::X509Ptr;

bool check(const char* step, CK_RV rv) {
  std::printf("%-28s %s\n", step, zud::ckrName(rv));
  return rv == CKR_OK;
}

// Returns the big-endian bytes of one RSA parameter, or an empty vector when the key lacks it.
// BN_clear_free zeroes the number before freeing, since it may be private material.
Bytes component(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &raw)) return {};
  std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> n(raw, BN_clear_free);
  Bytes out(static_cast<std::size_t>(BN_num_bytes(n.get())));
  BN_bn2bin(n.get(), out.data());
  return out;
}

// A certificate for `key` named CN=Demo User, issued by CN=Demo CA with `caKey`.
X509Ptr issue(EVP_PKEY* key, EVP_PKEY* caKey) {
  X509Ptr certificate(X509_new());
  X509_NAME* subject = X509_NAME_new();
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Demo User"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Demo CA"), -1, -1, 0);
  // Version value 2 denotes an X.509 v3 certificate.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_set_subject_name(certificate.get(), subject);
  X509_set_issuer_name(certificate.get(), issuer);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  // Valid from now for 30 days: 30 × 24 × 3600 = 2,592,000 seconds.
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  // If signing fails, the certificate is dropped and the caller receives a null pointer.
  if (!X509_sign(certificate.get(), caKey, EVP_sha256())) certificate.reset();
  return certificate;
}

// The attribute points into `value` without copying it, so the vector must outlive every use of
// the attribute; that is why callers pass named locals.
CK_ATTRIBUTE entry(CK_ATTRIBUTE_TYPE type, Bytes& value) {
  return CK_ATTRIBUTE{type, value.data(), static_cast<CK_ULONG>(value.size())};
}

bool create(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const char* step,
            std::vector<CK_ATTRIBUTE> entries) {
  CK_OBJECT_HANDLE object = 0;
  bool ok = check(step, p11->C_CreateObject(session, entries.data(), static_cast<CK_ULONG>(entries.size()), &object));
  if (ok) std::printf("  handle            %lu\n", object);
  return ok;
}

// Prints what the module answers about one object.
bool describe(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  CK_OBJECT_CLASS cls = 0;
  // The buffer is one byte longer than the length given to the module, so a terminating zero
  // always remains and the label prints as a C string.
  char label[128] = {};
  unsigned char id[64] = {};
  CK_ATTRIBUTE entries[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_LABEL, label, sizeof label - 1},
                            {CKA_ID, id, sizeof id},
                            {CKA_VALUE, nullptr, 0},
                            {CKA_SUBJECT, nullptr, 0},
                            {CKA_MODULUS, nullptr, 0}};
  // The template mixes certificate and key attributes: what an object does
  // not have comes back unavailable, with CKR_ATTRIBUTE_TYPE_INVALID.
  const CK_RV rv = p11->C_GetAttributeValue(session, object, entries, 6);
  // check prints the code either way. Listing goes on after CKR_ATTRIBUTE_TYPE_INVALID because the
  // attributes the object does have are still filled.
  if (!check("C_GetAttributeValue", rv) && rv != CKR_ATTRIBUTE_TYPE_INVALID) return false;
  // Any class other than certificate or public key is shown as a private key.
  const char* kind = cls == CKO_CERTIFICATE ? "certificate" : cls == CKO_PUBLIC_KEY ? "public key" : "private key";
  std::string idHex;
  // The `i < sizeof id` bound stops at 64 bytes even if ulValueLen is larger or unavailable. The
  // demo's id {0xde, 0x01} prints as "de01".
  for (CK_ULONG i = 0; i < entries[2].ulValueLen && i < sizeof id; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", id[i]);
    idHex += hex;
  }
  std::printf("  handle %-10lu %s \"%s\", id %s", object, kind, label, idHex.c_str());
  if (cls == CKO_CERTIFICATE) {
    std::printf(", %lu DER bytes, subject %lu bytes\n", entries[3].ulValueLen, entries[4].ulValueLen);
  } else {
    // The modulus length in bytes times eight: a 256-byte modulus shows as 2048 bits.
    std::printf(", modulus %lu bits\n", entries[5].ulValueLen * 8);
  }
  return true;
}

}  // namespace

bool demoObjects(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
  PkeyPtr key(EVP_RSA_gen(2048));
  PkeyPtr caKey(EVP_RSA_gen(2048));
  X509Ptr certificate = key && caKey ? issue(key.get(), caKey.get()) : X509Ptr();
  if (!certificate) {
    std::printf("OpenSSL could not make the demo certificate\n");
    return false;
  }
  // The first i2d_X509 call, with a null pointer, only measures; the second writes into der and
  // advances p.
  Bytes der(static_cast<std::size_t>(i2d_X509(certificate.get(), nullptr)));
  unsigned char* p = der.data();
  i2d_X509(certificate.get(), &p);
  std::vector<Bytes> parts;
  // The order must match partTypes below, since each value is paired with the attribute at the
  // same index.
  for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
    parts.push_back(component(key.get(), name));
  }
  const CK_ATTRIBUTE_TYPE partTypes[] = {CKA_MODULUS,  CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                         CKA_PRIME_2, CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};

  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE, publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE rsa = CKK_RSA;
  Bytes label{'D', 'e', 'm', 'o', ' ', 'U', 's', 'e', 'r'};
  Bytes id{0xde, 0x01};
  std::vector<CK_ATTRIBUTE> common = {entry(CKA_LABEL, label), entry(CKA_ID, id)};
  std::vector<CK_ATTRIBUTE> cert = common, pub = common, priv = common;
  cert.push_back({CKA_CLASS, &certificateClass, sizeof certificateClass});
  cert.push_back(entry(CKA_VALUE, der));
  pub.push_back({CKA_CLASS, &publicClass, sizeof publicClass});
  priv.push_back({CKA_CLASS, &privateClass, sizeof privateClass});
  pub.push_back({CKA_KEY_TYPE, &rsa, sizeof rsa});
  priv.push_back({CKA_KEY_TYPE, &rsa, sizeof rsa});
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the first two, modulus and public exponent, go into the public key; the private key
    // gets all eight.
    if (i < 2) pub.push_back(entry(partTypes[i], parts[i]));
    priv.push_back(entry(partTypes[i], parts[i]));
  }
  // && stops at the first failure, so no later object is created once one fails.
  bool ok = create(p11, session, "C_CreateObject certificate", cert) &&
            create(p11, session, "C_CreateObject public key", pub) &&
            create(p11, session, "C_CreateObject private key", priv);
  // The private components are wiped whether or not creation succeeded.
  for (Bytes& part : parts) OPENSSL_cleanse(part.data(), part.size());
  if (!ok) return false;

  // Everything with the demo's id: the certificate and its key pair.
  CK_ATTRIBUTE search = entry(CKA_ID, id);
  if (!check("C_FindObjectsInit", p11->C_FindObjectsInit(session, &search, 1))) return false;
  CK_OBJECT_HANDLE found[16];
  CK_ULONG count = 0;
  // At most 16 handles are read in one call, and further matches are not read. C_FindObjectsFinal
  // runs even when C_FindObjects failed, so the search is closed.
  ok = check("C_FindObjects", p11->C_FindObjects(session, found, 16, &count));
  ok = check("C_FindObjectsFinal", p11->C_FindObjectsFinal(session)) && ok;
  // The loop stops at the first object that cannot be described.
  for (CK_ULONG i = 0; ok && i < count; ++i) ok = describe(p11, session, found[i]);
  return ok;
}
