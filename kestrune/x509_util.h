// Certificates in the library's OpenSSL context: parsing DER or PEM,
// encoding, names, and the owners of the OpenSSL objects only the library
// uses.
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "common/ossl_ptr.h"
#include "kestrune/buffers.h"

namespace kestrune {

inline void x509StackFree(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), zud::OsslDeleter<STACK_OF(X509), x509StackFree>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, zud::OsslDeleter<PKCS12, PKCS12_free>>;

// A certificate from DER or PEM bytes; null when they hold none.
zud::X509Ptr x509Parse(const Bytes& bytes);

// The DER encoding of an OpenSSL object by its i2d function (empty on failure).
template <class T, int (*Encode)(const T*, unsigned char**)>
Bytes derOf(const T* value) {
  unsigned char* der = nullptr;
  const int length = Encode(value, &der);
  if (length <= 0) return Bytes();
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}
inline Bytes x509Der(X509* certificate) { return derOf<X509, i2d_X509>(certificate); }
inline Bytes publicKeyDer(EVP_PKEY* key) { return derOf<EVP_PKEY, i2d_PUBKEY>(key); }

// The subject's common name, or the whole subject on one line without one.
std::string x509CommonName(X509* certificate);

// True when subject and issuer are the same name.
bool x509SelfIssued(X509* certificate);

// A certificate authority: a CA by its basic constraints, or self-issued.
bool x509IsAuthority(X509* certificate);

}  // namespace kestrune
