// Certificates: storing (DER or PEM, no duplicate), the kinds of a list,
// the printable form, removal.
#include <openssl/x509v3.h>

#include <cstring>
#include <set>

#include "tests/kestrune/kestrune_fixture.h"
#include "tests/kestrune/pki.h"

namespace kestest {
namespace {

using CertificateTest = KestruneTest;

// The labels of the list of one kind.
std::set<std::string> labelsOf(TokenContext* context, int type) {
  CertList* list = certListNew();
  std::set<std::string> labels;
  EXPECT_EQ(KESTRUNE_OK, certListFill(context, type, list));
  for (int i = 0; i < list->count; ++i) {
    labels.insert(std::string(list->entries[i].label, list->entries[i].labelLength));
    EXPECT_STREQ("Store", list->entries[i].token->label);
  }
  certListFree(list);
  return labels;
}

int store(TokenSession* session, const std::string& bytes, const char* label) {
  const Bytes value(bytes.begin(), bytes.end());
  ByteBuffer input = buffer(value);
  return certificateStore(session, &input, label);
}

// user: its key is in the token; ca: basic constraints or self-issued;
// people: the rest. A CA whose key is in the token is a user certificate.
TEST_P(CertificateTest, KindsOfCertificates) {
  const Pki pki;
  zudtest::X509Ptr intermediate =
      zudtest::makeCertificate("Kes Intermediate", "Kes CA", zudtest::testKey(13), pki.caKey, 4);
  makeAuthority(intermediate.get(), pki.caKey);
  zudtest::X509Ptr selfIssued =
      zudtest::makeCertificate("Kes Root", "Kes Root", zudtest::testKey(14), zudtest::testKey(14), 5);
  createPrivateKey(pki.userKey, bytes(ruleId(pki.userKey)));
  ASSERT_EQ(KESTRUNE_OK, store(session(), pemOf(pki.user.get()), "mine"));
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(pki.ca.get()), nullptr));
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(intermediate.get()), nullptr));
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(selfIssued.get()), nullptr));
  ASSERT_EQ(KESTRUNE_OK, store(session(), pemOf(pki.people.get()), "colleague"));

  EXPECT_EQ(std::set<std::string>{"mine"}, labelsOf(context_, KESTRUNE_CERT_USER));
  EXPECT_EQ((std::set<std::string>{"Kes CA", "Kes Intermediate", "Kes Root"}), labelsOf(context_, KESTRUNE_CERT_CA));
  EXPECT_EQ(std::set<std::string>{"colleague"}, labelsOf(context_, KESTRUNE_CERT_PEOPLE));

  // A CA certificate with its key in the token is listed as the user's,
  // and as an authority still.
  createPrivateKey(pki.caKey, bytes(ruleId(pki.caKey)));
  EXPECT_EQ((std::set<std::string>{"mine", "Kes CA"}), labelsOf(context_, KESTRUNE_CERT_USER));
  CertList* authorities = certListNew();
  ASSERT_EQ(KESTRUNE_OK, certListFillAuthorities(context_, authorities));
  EXPECT_EQ(3, authorities->count);
  certListFree(authorities);

  // The list entry carries the id of the key.
  CertList* users = certListNew();
  ASSERT_EQ(KESTRUNE_OK, certListFill(context_, KESTRUNE_CERT_USER, users));
  std::set<std::string> ids;
  for (int i = 0; i < users->count; ++i)
    ids.insert(std::string(reinterpret_cast<char*>(users->entries[i].id), users->entries[i].idLength));
  EXPECT_EQ((std::set<std::string>{ruleId(pki.userKey), ruleId(pki.caKey)}), ids);
  certListFree(users);
  EXPECT_EQ(KESTRUNE_E_ARGUMENTS, certListFill(context_, 4, nullptr));
}

TEST_P(CertificateTest, StoredOnceAndReadBack) {
  const Pki pki;
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(pki.people.get()), "colleague"));
  ASSERT_EQ(KESTRUNE_OK, store(session(), pemOf(pki.people.get()), "again"));
  EXPECT_EQ(1u, countObjects(CKO_CERTIFICATE));
  EXPECT_EQ(KESTRUNE_E_CERT_INVALID, store(session(), "not a certificate", "x"));
  EXPECT_EQ(KESTRUNE_E_CERT_INVALID, store(session(), "", "x"));
  EXPECT_EQ(1u, countObjects(CKO_CERTIFICATE));

  const Bytes id = bytes(ruleId(pki.peopleKey));
  ByteBuffer keyId = buffer(id);
  Certificate certificate{};
  ASSERT_EQ(KESTRUNE_OK, certificateFind(context_, &keyId, &certificate));
  ByteBuffer der{};
  ASSERT_EQ(KESTRUNE_OK, certificateValue(&certificate, &der));
  EXPECT_EQ(derText(pki.people.get()), std::string(reinterpret_cast<char*>(der.data), der.length));
  bufferFree(&der);
}

// The printable form is what `openssl x509 -text -noout` prints, then the
// fingerprints.
TEST_P(CertificateTest, RendersLikeOpenSslThenFingerprints) {
  const Pki pki;
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(pki.user.get()), "mine"));
  const Bytes id = bytes(ruleId(pki.userKey));
  ByteBuffer keyId = buffer(id);
  Certificate certificate{};
  ASSERT_EQ(KESTRUNE_OK, certificateFind(context_, &keyId, &certificate));
  std::vector<char> text(KESTRUNE_RENDER_BUFFER);
  size_t length = 0;
  ASSERT_EQ(KESTRUNE_OK, certificateRender(&certificate, text.data(), &length));
  const std::string rendered(text.data(), length);

  zudtest::writeFile(work_.file("user.pem"), pemOf(pki.user.get()));
  const std::string expected = work_.file("expected.txt");
  ASSERT_EQ(0, run("openssl x509 -in '" + work_.file("user.pem") + "' -text -noout > '" + expected + "'"));
  ASSERT_EQ(0,
            run("openssl x509 -in '" + work_.file("user.pem") + "' -noout -fingerprint -sha1 >> '" + expected + "'"));
  ASSERT_EQ(0,
            run("openssl x509 -in '" + work_.file("user.pem") + "' -noout -fingerprint -sha256 >> '" + expected + "'"));
  EXPECT_EQ(zudtest::readFile(expected), rendered);
}

// A certificate whose printable form does not fit is refused, not cut.
TEST_P(CertificateTest, RenderRefusesWhatDoesNotFit) {
  const Pki pki;
  zudtest::X509Ptr large = zudtest::makeCertificate("Kes Large", "Kes CA", zudtest::testKey(15), pki.caKey, 9);
  std::string names;
  for (int i = 0; i < 800; ++i) names += (i ? "," : "") + std::string("DNS:host") + std::to_string(i) + ".example.org";
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, pki.ca.get(), large.get(), nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.c_str());
  ASSERT_NE(nullptr, extension);
  X509_add_ext(large.get(), extension, -1);
  X509_EXTENSION_free(extension);
  ASSERT_GT(X509_sign(large.get(), pki.caKey, EVP_sha256()), 0);
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(large.get()), "large"));

  const Bytes id = bytes(ruleId(zudtest::testKey(15)));
  ByteBuffer keyId = buffer(id);
  Certificate certificate{};
  ASSERT_EQ(KESTRUNE_OK, certificateFind(context_, &keyId, &certificate));
  std::vector<char> text(KESTRUNE_RENDER_BUFFER, 'z');
  size_t length = 77;
  EXPECT_EQ(KESTRUNE_E_BUFFER_TOO_SMALL, certificateRender(&certificate, text.data(), &length));
  EXPECT_EQ(77u, length);
  EXPECT_EQ(std::vector<char>(KESTRUNE_RENDER_BUFFER, 'z'), text);
}

TEST_P(CertificateTest, DeletedCertificateIsGone) {
  const Pki pki;
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(pki.people.get()), "colleague"));
  ASSERT_EQ(KESTRUNE_OK, store(session(), derText(pki.ca.get()), nullptr));
  const Bytes id = bytes(ruleId(pki.peopleKey));
  ByteBuffer keyId = buffer(id);
  Certificate certificate{};
  ASSERT_EQ(KESTRUNE_OK, certificateFind(context_, &keyId, &certificate));
  ASSERT_EQ(KESTRUNE_OK, certificateDelete(&certificate));
  EXPECT_NE(KESTRUNE_OK, certificateDelete(&certificate));
  Certificate again{};
  EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, certificateFind(context_, &keyId, &again));
  EXPECT_EQ(1u, countObjects(CKO_CERTIFICATE));
  // Not found either after the store is reopened.
  closeStore();
  openToken();
  EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, certificateFind(context_, &keyId, &again));
}

// A certificate another program stored without a label is listed with an
// empty one (zudP11 once answered its label with the length -1, which the
// library took for a refusal and failed the whole list).
TEST_P(CertificateTest, CertificateWithoutALabelIsListed) {
  const Pki pki;
  createCertificate(pki.people.get(), bytes("no label"), "");
  CertList* list = certListNew();
  ASSERT_EQ(KESTRUNE_OK, certListFill(context_, KESTRUNE_CERT_PEOPLE, list));
  ASSERT_EQ(1, list->count);
  EXPECT_EQ(0u, list->entries[0].labelLength);
  EXPECT_EQ("no label", std::string(reinterpret_cast<char*>(list->entries[0].id), list->entries[0].idLength));
  certListFree(list);
}

TEST_P(CertificateTest, NoUserCertificate) {
  KeyObject* key = nullptr;
  EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, certificatePublicKey(context_, nullptr, &key));
  EXPECT_EQ(nullptr, key);
  const Bytes message = bytes("x");
  ByteBuffer input = buffer(message), output{};
  EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, certificateEncrypt(nullptr, &input, &output));
}

INSTANTIATE_TEST_SUITE_P(Kestrune, CertificateTest, ::testing::Values(Backend::zud, Backend::softhsm), backendName);

}  // namespace
}  // namespace kestest
