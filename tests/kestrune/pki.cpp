/*
 * Builds the test PKI and the file helpers the PKCS#12 tests use. The CA is self-signed and then
 * re-signed as an authority with a critical CA basic constraint, and it issues the user and people
 * certificates. Keys and certificates are turned into PEM or DER text. makeP12 writes key,
 * certificate and CA as PEM files into a directory, then runs the openssl command to bundle them;
 * it returns the output path, or an empty string when the command fails.
 */
#include "tests/kestrune/pki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "common/ossl_ptr.h"
#include "tests/support/test_pki.h"

namespace kestest {
namespace {

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // BIO_get_mem_data only points into the memory BIO without copying, so the string copies the
  // bytes while the BIO is still alive.
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

void makeAuthority(X509* certificate, EVP_PKEY* issuerKey) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  // Adding the extension changes the certificate, so it is signed again with SHA-256; a failure at
  // either step throws.
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
  if (!extension || X509_add_ext(certificate, extension, -1) != 1) throw std::runtime_error("basic constraints");
  X509_EXTENSION_free(extension);
  if (X509_sign(certificate, issuerKey, EVP_sha256()) <= 0) throw std::runtime_error("X509_sign");
}

Pki::Pki()
    : caKey(zudtest::testKey(10)),
      userKey(zudtest::testKey(11)),
      peopleKey(zudtest::testKey(12)),
      ca(zudtest::makeCertificate("Kes CA", "Kes CA", caKey, caKey, 1)),
      user(zudtest::makeCertificate("Kes User", "Kes CA", userKey, caKey, 2)),
      people(zudtest::makeCertificate("Kes People", "Kes CA", peopleKey, caKey, 3)) {
  // The CA certificate gets its basic constraint and new signature here, after all members are
  // built; serials 1 to 3 tell the certificates apart.
  makeAuthority(ca.get(), caKey);
}

std::string pemOf(X509* certificate) {
  zud::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), certificate);
  return bioText(bio.get());
}

std::string pemOf(EVP_PKEY* key) {
  zud::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(bio.get());
}

std::string derText(X509* certificate) {
  const std::vector<unsigned char> der = zudtest::derOf(certificate);
  return std::string(der.begin(), der.end());
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // Returns the command's exit code, or −1 when it did not exit normally, such as when a signal
  // ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string makeP12(const zudtest::TempDir& dir, const std::string& name, EVP_PKEY* key, X509* certificate, X509* ca,
                    const std::string& password, bool legacy) {
  const std::string keyFile = dir.file(name + ".key"), certificateFile = dir.file(name + ".crt"),
                    caFile = dir.file(name + ".ca"), out = dir.file(name + ".p12");
  zudtest::writeFile(keyFile, pemOf(key));
  zudtest::writeFile(certificateFile, pemOf(certificate));
  zudtest::writeFile(caFile, pemOf(ca));
  // Paths are single-quoted and the password is not; stderr is discarded, so a failure shows only
  // as an empty return.
  const std::string command = "openssl pkcs12 -export" + std::string(legacy ? " -legacy" : "") + " -inkey '" + keyFile +
                              "' -in '" + certificateFile + "' -certfile '" + caFile + "' -passout pass:" + password +
                              " -out '" + out + "' 2>/dev/null";
  return run(command) == 0 ? out : "";
}

}  // namespace kestest
