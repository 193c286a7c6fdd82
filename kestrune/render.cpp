// The printable form of a certificate: what `openssl x509 -text -noout`
// shows (version, serial, issuer, validity, subject, public key,
// extensions, signature), followed by its SHA-1 and SHA-256 fingerprints
// as `openssl x509 -noout -fingerprint` prints them.
#include <openssl/bio.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "common/openssl_context.h"
#include "kestrune/certificates.h"
#include "kestrune/errors.h"

namespace kestrune {
namespace {

// Names as OpenSSL's commands print them: "CN = name, O = org", UTF-8.
const unsigned long nameFlags = (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT;

bool printFingerprint(BIO* out, X509* certificate, const char* digestName, const char* title) {
  zud::MdPtr digest(EVP_MD_fetch(zud::osslLibCtx(), digestName, nullptr));
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!digest || X509_digest(certificate, digest.get(), value, &length) != 1) return false;
  std::string line = std::string(title) + " Fingerprint=";
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) line += ':';
    line += digits[value[i] >> 4];
    line += digits[value[i] & 0x0f];
  }
  line += '\n';
  return BIO_write(out, line.data(), static_cast<int>(line.size())) == static_cast<int>(line.size());
}

int renderWork(const Certificate& object, char* buffer, size_t* length) {
  zud::X509Ptr certificate;
  const int code = certLoad(object, certificate);
  if (code != KESTRUNE_OK) return code;
  zud::BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || X509_print_ex(out.get(), certificate.get(), nameFlags, X509_FLAG_COMPAT) != 1 ||
      !printFingerprint(out.get(), certificate.get(), "SHA1", "sha1") ||
      !printFingerprint(out.get(), certificate.get(), "SHA256", "sha256")) {
    return KESTRUNE_E_CRYPTO;
  }
  char* text = nullptr;
  const long size = BIO_get_mem_data(out.get(), &text);
  if (size < 0) return KESTRUNE_E_CRYPTO;
  // The whole text, or nothing: a cut certificate would mislead.
  if (static_cast<size_t>(size) > KESTRUNE_RENDER_BUFFER) return KESTRUNE_E_BUFFER_TOO_SMALL;
  std::memcpy(buffer, text, static_cast<size_t>(size));
  if (static_cast<size_t>(size) < KESTRUNE_RENDER_BUFFER) buffer[size] = '\0';
  *length = static_cast<size_t>(size);
  return KESTRUNE_OK;
}

}  // namespace
}  // namespace kestrune

extern "C" int certificateRender(const Certificate* certificate, char* buffer, size_t* length) {
  if (!certificate || !buffer || !length) return KESTRUNE_E_ARGUMENTS;
  return kestrune::kesGuard([&] { return kestrune::renderWork(*certificate, buffer, length); });
}
