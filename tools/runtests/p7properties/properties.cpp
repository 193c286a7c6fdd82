/*
 * Turns a parsed PKCS#7 SignedData into "name=value" lines: content types, the detached flag, the
 * digest algorithms, and then each signer's issuer, serial, subject and signing time. The helpers
 * render OpenSSL values through memory BIOs. When a value cannot be rendered they return an empty
 * string, or "unknown" for object names, so the line is still written with an empty value.
 */
#include "tools/runtests/p7properties/properties.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <functional>

#include "tools/runtests/common/ossl_owners.h"

namespace p7properties {

namespace {

std::string objectName(const ASN1_OBJECT* object) {
  char text[128];
  int n = OBJ_obj2txt(text, sizeof text, object, 0);
  // OBJ_obj2txt returns the full length, so a result of 128 or more means the text was cut, and
  // the name becomes "unknown".
  return n > 0 && static_cast<std::size_t>(n) < sizeof text ? text : "unknown";
}

std::string printed(const std::function<int(BIO*)>& print) {
  companion::BioPtr bio(BIO_new(BIO_s_mem()));
  // A print callback returning zero or less counts as a failure and yields an empty string.
  if (!bio || print(bio.get()) <= 0) return "";
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string nameText(const X509_NAME* name) {
  return printed([name](BIO* bio) { return X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253); });
}

// The serial is rendered through a BIGNUM as uppercase hex; for example, 255 gives "FF".
std::string serialText(const ASN1_INTEGER* serial) {
  companion::BignumPtr number(ASN1_INTEGER_to_BN(serial, nullptr));
  if (!number) return "";
  char* hex = BN_bn2hex(number.get());
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  return text;
}

std::string signingTime(PKCS7_SIGNER_INFO* signer) {
  ASN1_TYPE* attribute = PKCS7_get_signed_attribute(signer, NID_pkcs9_signingTime);
  if (!attribute) return "";
  const ASN1_TIME* time = nullptr;
  // The signing-time attribute may be UTCTime or GeneralizedTime; any other type gives an empty
  // value.
  if (attribute->type == V_ASN1_UTCTIME) time = attribute->value.utctime;
  if (attribute->type == V_ASN1_GENERALIZEDTIME) time = attribute->value.generalizedtime;
  if (!time) return "";
  return printed([time](BIO* bio) { return ASN1_TIME_print_ex(bio, time, ASN1_DTFLGS_ISO8601); });
}

}  // namespace

std::string describeSignedData(PKCS7* p7) {
  // An empty result is how the caller recognises a structure that is not a SignedData.
  if (!PKCS7_type_is_signed(p7) || !p7->d.sign) return "";
  PKCS7_SIGNED* signedData = p7->d.sign;
  std::string out = "ContentType=" + objectName(p7->type) + "\n";
  if (signedData->contents) out += "EncapsulatedContentType=" + objectName(signedData->contents->type) + "\n";
  out += std::string("Detached=") + (PKCS7_get_detached(p7) ? "yes" : "no") + "\n";

  std::string digests;
  for (int i = 0; i < sk_X509_ALGOR_num(signedData->md_algs); ++i) {
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, sk_X509_ALGOR_value(signedData->md_algs, i));
    // The algorithm names are joined by commas with no blank between them. An empty algorithm set
    // gives "DigestAlgorithms=" with nothing after it.
    digests += (i ? "," : "") + objectName(algorithm);
  }
  out += "DigestAlgorithms=" + digests + "\n";

  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  int count = signers ? sk_PKCS7_SIGNER_INFO_num(signers) : 0;
  out += "Signers=" + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, i);
    // Signers are numbered from 1, as in "Signer1." and "Signer2.".
    std::string prefix = "Signer" + std::to_string(i + 1) + ".";
    PKCS7_ISSUER_AND_SERIAL* id = signer->issuer_and_serial;
    // The subject comes from the certificate in the SignedData whose issuer and serial match. If
    // there is none, Subject is empty while Issuer and SerialNumber are still filled.
    X509* certificate = id ? X509_find_by_issuer_and_serial(signedData->cert, id->issuer, id->serial) : nullptr;
    out += prefix + "Issuer=" + (id ? nameText(id->issuer) : "") + "\n";
    out += prefix + "SerialNumber=" + (id ? serialText(id->serial) : "") + "\n";
    out += prefix + "Subject=" + (certificate ? nameText(X509_get_subject_name(certificate)) : "") + "\n";
    out += prefix + "SigningTime=" + signingTime(signer) + "\n";
  }
  return out;
}

}  // namespace p7properties
