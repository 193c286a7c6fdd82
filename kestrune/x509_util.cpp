/*
 * Certificate helpers in the library's OpenSSL context. x509Parse tells PEM from DER by the
 * "-----BEGIN" prefix and decodes either into an X509 created with osslLibCtx. x509CommonName
 * gives a display name for the subject, and two predicates classify a certificate as self-issued
 * or as an authority.
 */
#include "kestrune/x509_util.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "common/openssl_context.h"

namespace kestrune {

zud::X509Ptr x509Parse(const Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  X509* certificate = X509_new_ex(zud::osslLibCtx(), nullptr);
  if (!certificate) return nullptr;
  static const char pemStart[] = "-----BEGIN";
  // Only the first bytes are compared, so PEM text with leading whitespace takes the DER path and
  // fails there.
  const bool pem = bytes.size() >= sizeof pemStart - 1 && std::memcmp(bytes.data(), pemStart, sizeof pemStart - 1) == 0;
  if (pem) {
    zud::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    // PEM_read_bio_X509 fills the given object. On failure that object is freed here.
    if (!bio || !PEM_read_bio_X509(bio.get(), &certificate, nullptr, nullptr)) {
      X509_free(certificate);
      return nullptr;
    }
    return zud::X509Ptr(certificate);
  }
  const unsigned char* cursor = bytes.data();
  // On failure d2i_X509 frees the certificate it was given.
  if (!d2i_X509(&certificate, &cursor, static_cast<long>(bytes.size()))) return nullptr;
  return zud::X509Ptr(certificate);
}

std::string x509CommonName(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  // When the subject holds several common names, only the first is used.
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length >= 0) {
      std::string name(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
      OPENSSL_free(text);
      return name;
    }
  }
  // This fallback covers both a subject without a common name and a common name that fails UTF-8
  // conversion.
  char* line = X509_NAME_oneline(subject, nullptr, 0);
  std::string name = line ? line : "";
  OPENSSL_free(line);
  return name;
}

bool x509SelfIssued(X509* certificate) {
  return X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
}

bool x509IsAuthority(X509* certificate) {
  // A self-issued certificate counts as an authority even without basic constraints.
  return (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0 || x509SelfIssued(certificate);
}

}  // namespace kestrune
