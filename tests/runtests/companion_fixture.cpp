/*
 * Builds one temporary home that every test in the suite shares: a configuration for one token
 * directory, one for the virtual module, ZUDP11PATH pointing at the home, test data made by an
 * external script, and two PKCS #12 files imported into the token. Helpers open a short-lived
 * store-library session logged in to that token. They use it either to store a certificate or to
 * find a stored certificate by its DER bytes and write its token label, key label and key id to a
 * file. SetUpTestSuite must run before data(), storeCertificate() or certIdFile(), since all of
 * them use home_.
 */
#include "tests/runtests/companion_fixture.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>

#include "include/kestrune.h"

namespace runtests_test {

using zudtest::readFile;
using zudtest::writeFile;

std::unique_ptr<zudtest::TempDir> CompanionTest::home_;

namespace {

const std::string kToken = "Personal";
const std::string kPin = "quendral";

// The store library's session on the token, for the tests' own arrangements.
class LibrarySession {
 public:
  LibrarySession() {
    // EXPECT records failures without leaving the constructor, so construction carries on with
    // whatever state results.
    EXPECT_EQ(storeOpen(), KESTRUNE_OK);
    context_ = tokenContextNew();
    EXPECT_EQ(tokenOpen(kToken.c_str(), context_), KESTRUNE_OK);
    EXPECT_EQ(tokenLogin(context_->session, kPin.c_str(), kPin.size()), KESTRUNE_OK);
  }
  ~LibrarySession() {
    tokenSessionClose(context_);
    tokenContextFree(context_);
    storeClose();
  }
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;
  TokenContext* context() const { return context_; }

 private:
  TokenContext* context_ = nullptr;
};

// Returns the DER encoding of the first certificate in a PEM file, or an empty string when none
// can be read; OPENSSL_free and X509_free accept null, so the failure path needs no branch.
std::string derOfPem(const std::string& pemFile) {
  std::string pem = readFile(pemFile);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  int length = x509 ? i2d_X509(x509, &der) : 0;
  std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(der);
  X509_free(x509);
  return bytes;
}

}  // namespace

void CompanionTest::SetUpTestSuite() {
  // GTEST_SKIP in SetUpTestSuite skips every test of the suite.
  if (!shell("openssl version >/dev/null 2>&1")) GTEST_SKIP() << "the openssl command is not installed";
  home_ = std::make_unique<zudtest::TempDir>();
  std::filesystem::create_directories(home_->file("tokens/personal"));
  writeFile(home_->file("zudP11.cfg"), "TOKID=" + kToken + ",TOKPATH=" + home_->file("tokens/personal") + "\n");
  // The virtual module's configuration points at the module under test.
  writeFile(home_->file("zudVirtualP11.cfg"), std::string("P11ID=zud,P11DLL=") + ZUD_MODULE_PATH + "\n");
  ::setenv("ZUDP11PATH", home_->path().c_str(), 1);
  ASSERT_TRUE(shell(std::string(RUNTESTS_MAKE_DATA) + " " + home_->file("data") + " >/dev/null"));

  LibrarySession session;
  for (auto [file, password] : {std::pair{"rulo_ca_2.26082002.p12", "tembar"}, std::pair{"0032-1024.p12", "belvimo"}}) {
    KeyObject* key = nullptr;
    // Only the import matters here, so the returned key object is freed at once.
    ASSERT_EQ(p12Import(session.context()->session, data(file).c_str(), password, "label", &key), KESTRUNE_OK) << file;
    privateKeyFree(key);
  }
}

void CompanionTest::TearDownTestSuite() {
  ::unsetenv("ZUDP11PATH");
  home_.reset();
}

std::string CompanionTest::data(const std::string& name) { return home_->file("data/" + name); }

void CompanionTest::storeCertificate(const std::string& file) {
  std::string bytes = readFile(file);
  LibrarySession session;
  ByteBuffer buffer{reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()};
  ASSERT_EQ(certificateStore(session.context()->session, &buffer, "label"), KESTRUNE_OK) << file;
}

std::string CompanionTest::certIdFile(const std::string& pemFile) {
  const std::string wanted = derOfPem(pemFile);
  const std::string path = home_->file("certid-" + std::filesystem::path(pemFile).filename().string());
  LibrarySession session;
  // All three certificate categories are searched, and every match writes the same path, so a
  // missing file afterwards means no certificate matched.
  for (int type : {KESTRUNE_CERT_USER, KESTRUNE_CERT_PEOPLE, KESTRUNE_CERT_CA}) {
    CertList* list = certListNew();
    EXPECT_EQ(certListFill(session.context(), type, list), KESTRUNE_OK);
    for (int i = 0; i < list->count; ++i) {
      const CertListEntry& entry = list->entries[i];
      ByteBuffer der{nullptr, 0};
      EXPECT_EQ(certificateValue(entry.certificate, &der), KESTRUNE_OK);
      if (std::string(reinterpret_cast<char*>(der.data), der.length) == wanted)
        writeFile(path, "TokenLabel=" + std::string(entry.token->label) + ":KeyLabel=" +
                            std::string(entry.label, entry.labelLength) + ",KeyId=" +
                            std::string(reinterpret_cast<char*>(entry.id), entry.idLength) + ";\n");
      bufferFree(&der);
    }
    certListFree(list);
  }
  EXPECT_TRUE(zudtest::fileExists(path)) << "not in the token: " << pemFile;
  return path;
}

}  // namespace runtests_test
