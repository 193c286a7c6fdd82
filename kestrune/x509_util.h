// Certificates in the library's OpenSSL context: parsing DER or PEM,
// encoding, names, and the owners of the OpenSSL objects only the library
// uses.
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "kestrune/buffers.h"
#include "module/store/ossl_ptr.h"

namespace kestrune {

inline void x509StackFree(STACK_OF(X509)* stack) { sk_X509_pop_free(stack, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), zud::OsslDeleter<STACK_OF(X509), x509StackFree>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, zud::OsslDeleter<PKCS12, PKCS12_free>>;

// A certificate from DER or PEM bytes; null when they hold none.
zud::X509Ptr x509Parse(const Bytes& bytes);

// The DER of a certificate (empty on failure).
Bytes x509Der(X509* certificate);

// The subject's common name, or the whole subject on one line without one.
std::string x509CommonName(X509* certificate);

// True when subject and issuer are the same name.
bool x509SelfIssued(X509* certificate);

// A certificate authority: a CA by its basic constraints, or self-issued.
bool x509IsAuthority(X509* certificate);

}  // namespace kestrune
