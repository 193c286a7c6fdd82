// PKCS#12 import and export through the library, checked with the openssl
// command and with OpenSSL's own parser.
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <sys/stat.h>

#include <cstring>

#include "common/ossl_ptr.h"
#include "kestrune/p12_read.h"
#include "tests/kestrune/kestrune_fixture.h"
#include "tests/kestrune/pki.h"
#include "tests/support/test_pki.h"

namespace kestest {
namespace {

using P12Test = KestruneTest;

struct Parsed {
  zud::PkeyPtr key;
  zudtest::X509Ptr certificate{nullptr, X509_free};
  int others = 0;
};

// The file read back with OpenSSL in the default context.
bool parseP12(const std::string& path, const std::string& password, Parsed& parsed) {
  zud::BioPtr file(BIO_new_file(path.c_str(), "rb"));
  if (!file) return false;
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(file.get(), nullptr), PKCS12_free);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  if (!p12 || PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &others) != 1) return false;
  parsed.key.reset(key);
  parsed.certificate.reset(certificate);
  parsed.others = others ? sk_X509_num(others) : 0;
  sk_X509_pop_free(others, X509_free);
  return true;
}

// Imported twice: the key, its public key and certificate under the label
// and the id of the modulus, the CA under its common name, once each.
TEST_P(P12Test, ImportsModernAndLegacyFilesOnce) {
  const Pki pki;
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "modern");
    const std::string file =
        makeP12(work_, legacy ? "legacy" : "modern", pki.userKey, pki.user.get(), pki.ca.get(), "tembar", legacy);
    ASSERT_FALSE(file.empty());
    for (int round = 0; round < 2; ++round) {
      KeyObject* key = nullptr;
      ASSERT_EQ(KESTRUNE_OK, p12Import(session(), file.c_str(), "tembar", "label", &key));
      EXPECT_EQ(ruleId(pki.userKey), std::string(reinterpret_cast<char*>(key->id.data), key->id.length));
      privateKeyFree(key);
      EXPECT_EQ(1u, countObjects(CKO_PRIVATE_KEY));
      EXPECT_EQ(1u, countObjects(CKO_PUBLIC_KEY));
      EXPECT_EQ(2u, countObjects(CKO_CERTIFICATE));
    }
  }
  // The legacy provider was loaded into the library's own context only.
  EXPECT_EQ(0, OSSL_PROVIDER_available(nullptr, "legacy"));
  CertList* list = certListNew();
  ASSERT_EQ(KESTRUNE_OK, certListFill(context_, KESTRUNE_CERT_USER, list));
  ASSERT_EQ(1, list->count);
  EXPECT_EQ("label", std::string(list->entries[0].label, list->entries[0].labelLength));
  EXPECT_EQ(ruleId(pki.userKey), std::string(reinterpret_cast<char*>(list->entries[0].id), list->entries[0].idLength));
  ASSERT_EQ(KESTRUNE_OK, certListFill(context_, KESTRUNE_CERT_CA, list));
  ASSERT_EQ(1, list->count);
  EXPECT_EQ("Kes CA", std::string(list->entries[0].label, list->entries[0].labelLength));
  EXPECT_EQ(ruleId(pki.caKey), std::string(reinterpret_cast<char*>(list->entries[0].id), list->entries[0].idLength));
  certListFree(list);
}

TEST_P(P12Test, RefusedFilesStoreNothing) {
  const Pki pki;
  const std::string file = makeP12(work_, "user", pki.userKey, pki.user.get(), pki.ca.get(), "tembar", false);
  ASSERT_FALSE(file.empty());
  // An EC key on a curve that tokens need not offer.
  zud::PkeyPtr ecKey(EVP_EC_gen("secp256k1"));
  zudtest::X509Ptr ecCertificate = zudtest::makeCertificate("Kes EC", "Kes EC", ecKey.get(), ecKey.get());
  const std::string ecFile = makeP12(work_, "ec", ecKey.get(), ecCertificate.get(), pki.ca.get(), "tembar", false);
  ASSERT_FALSE(ecFile.empty());
  zudtest::writeFile(work_.file("cert.pem"), pemOf(pki.user.get()));
  struct Case {
    std::string path;
    const char* password;
    int expected;
  };
  const Case cases[] = {{file, "belvimo", KESTRUNE_E_P12_PASSWORD},
                        {file, "", KESTRUNE_E_P12_PASSWORD},
                        {work_.file("cert.pem"), "tembar", KESTRUNE_E_P12_FORMAT},
                        {ecFile, "tembar", KESTRUNE_E_P12_CONTENT},
                        {work_.file("missing.p12"), "tembar", KESTRUNE_E_FILE_READ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.password);
    KeyObject* key = nullptr;
    EXPECT_EQ(c.expected, p12Import(session(), c.path.c_str(), c.password, "label", &key));
    EXPECT_EQ(nullptr, key);
    // OpenSSL's complaints stay inside the library.
    EXPECT_EQ(0ul, ERR_peek_error());
  }
  EXPECT_EQ(0u, countObjects(CKO_PRIVATE_KEY));
  EXPECT_EQ(0u, countObjects(CKO_CERTIFICATE));
}

// A PKCS#12 file made in the test, with the iteration counts given; a MAC
// iteration count of -1 leaves the MAC out.
std::string makeP12With(const zudtest::TempDir& dir, const std::string& name, const Pki& pki, int iterations,
                        int macIterations) {
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      PKCS12_create("tembar", "user", pki.userKey, pki.user.get(), nullptr, 0, 0, iterations, macIterations, 0),
      PKCS12_free);
  unsigned char* der = nullptr;
  const int length = p12 ? i2d_PKCS12(p12.get(), &der) : 0;
  if (length <= 0) return "";
  zudtest::writeFile(dir.file(name), std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  return dir.file(name);
}

// Files that are hostile or odd: iteration counts over the cap are a bad
// file (refused before any is run), a file without a MAC is read as openssl
// reads it, and anything but a regular file is an unreadable file at once.
TEST_P(P12Test, HostileAndOddFiles) {
  const Pki pki;
  const std::string noMac = makeP12With(work_, "nomac.p12", pki, 2048, -1);
  const std::string keyCount = makeP12With(work_, "iter.p12", pki, kestrune::p12MaxIterations + 1, 1);
  const std::string macCount = makeP12With(work_, "maciter.p12", pki, 1, kestrune::p12MaxIterations + 1);
  ASSERT_FALSE(noMac.empty() || keyCount.empty() || macCount.empty());
  const std::string whole = zudtest::readFile(noMac);
  zudtest::writeFile(work_.file("truncated.p12"), whole.substr(0, whole.size() / 2));
  const std::string fifo = work_.file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct Case {
    std::string path;
    const char* password;
    int expected;
  };
  const Case cases[] = {{keyCount, "tembar", KESTRUNE_E_P12_FORMAT},
                        {macCount, "tembar", KESTRUNE_E_P12_FORMAT},
                        {work_.file("truncated.p12"), "tembar", KESTRUNE_E_P12_FORMAT},
                        {fifo, "tembar", KESTRUNE_E_FILE_READ},
                        {work_.path(), "tembar", KESTRUNE_E_FILE_READ},
                        {"/dev/zero", "tembar", KESTRUNE_E_FILE_READ},
                        {noMac, "belvimo", KESTRUNE_E_P12_PASSWORD},
                        {noMac, "tembar", KESTRUNE_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.password);
    KeyObject* key = nullptr;
    EXPECT_EQ(c.expected, p12Import(session(), c.path.c_str(), c.password, "label", &key));
    EXPECT_EQ(c.expected == KESTRUNE_OK, key != nullptr);
    privateKeyFree(key);
    EXPECT_EQ(0ul, ERR_peek_error());
  }
  EXPECT_EQ(1u, countObjects(CKO_PRIVATE_KEY));
  EXPECT_EQ(1u, countObjects(CKO_CERTIFICATE));
}

// A renewed certificate (same key, new serial) imported after the first: the
// import succeeds and the token holds the renewed one in place of the old.
TEST_P(P12Test, ARenewedCertificateIsImported) {
  if (!onZud()) GTEST_SKIP() << "zudP11 keeps one certificate per key; SoftHSM2 keeps both";
  const Pki pki;
  zudtest::X509Ptr renewed = zudtest::makeCertificate("Kes User", "Kes CA", pki.userKey, pki.caKey, 99);
  const std::string first = makeP12(work_, "first", pki.userKey, pki.user.get(), pki.ca.get(), "tembar", false);
  const std::string second = makeP12(work_, "second", pki.userKey, renewed.get(), pki.ca.get(), "tembar", false);
  for (const std::string& file : {first, second}) {
    KeyObject* key = nullptr;
    ASSERT_EQ(KESTRUNE_OK, p12Import(session(), file.c_str(), "tembar", "label", &key)) << file;
    privateKeyFree(key);
  }
  EXPECT_EQ(2u, countObjects(CKO_CERTIFICATE));  // the CA and the renewed one
  std::vector<unsigned char> der = zudtest::derOf(renewed.get());
  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                           {CKA_VALUE, der.data(), der.size()}};
  CK_OBJECT_HANDLE found[2];
  CK_ULONG count = 0;
  ASSERT_EQ(CKR_OK, p11()->C_FindObjectsInit(rawSession(), search, 2));
  ASSERT_EQ(CKR_OK, p11()->C_FindObjects(rawSession(), found, 2, &count));
  p11()->C_FindObjectsFinal(rawSession());
  EXPECT_EQ(1u, count);
}

// Exported by the id of a certificate line, the file holds the same key and
// certificate (and with the chain flag the CA), is private to its owner and
// reads with `openssl pkcs12`.
TEST_P(P12Test, ExportReadsBackWithOpenSsl) {
  const Pki pki;
  const std::string file = makeP12(work_, "user", pki.userKey, pki.user.get(), pki.ca.get(), "tembar", true);
  KeyObject* key = nullptr;
  ASSERT_EQ(KESTRUNE_OK, p12Import(session(), file.c_str(), "tembar", "label", &key));
  for (int chain : {0, 1}) {
    SCOPED_TRACE(chain);
    const std::string out = work_.file("exported" + std::to_string(chain) + ".p12");
    ASSERT_EQ(KESTRUNE_OK, p12Export(session(), &key->id, chain, out.c_str(), "quendral"));
    struct stat status {};
    ASSERT_EQ(0, ::stat(out.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777);
    EXPECT_EQ(0, run("openssl pkcs12 -in '" + out + "' -passin pass:quendral -noout 2>/dev/null"));
    Parsed parsed;
    ASSERT_TRUE(parseP12(out, "quendral", parsed));
    EXPECT_EQ(1, EVP_PKEY_eq(parsed.key.get(), pki.userKey));
    ASSERT_TRUE(parsed.certificate);
    EXPECT_EQ(0, X509_cmp(parsed.certificate.get(), pki.user.get()));
    EXPECT_EQ(1, X509_check_private_key(parsed.certificate.get(), parsed.key.get()));
    EXPECT_EQ(chain, parsed.others);
  }
  privateKeyFree(key);
}

// EC keys on each curve: imported with their certificate under the id of
// their SubjectPublicKeyInfo, listed, and exported again into a file that
// `openssl pkcs12` reads and that holds the same key and certificate.
TEST_P(P12Test, EcKeysImportAndExportRoundTrip) {
  const Pki pki;
  for (const char* curve : {"P-256", "P-384", "P-521"}) {
    SCOPED_TRACE(curve);
    zud::PkeyPtr ecKey(EVP_EC_gen(curve));
    ASSERT_NE(nullptr, ecKey);
    const std::string subject = std::string("Kes EC ") + curve;
    zudtest::X509Ptr certificate = zudtest::makeCertificate(subject.c_str(), "Kes CA", ecKey.get(), pki.caKey);
    const std::string file = makeP12(work_, curve, ecKey.get(), certificate.get(), pki.ca.get(), "tembar", false);
    ASSERT_FALSE(file.empty());
    KeyObject* key = nullptr;
    ASSERT_EQ(KESTRUNE_OK, p12Import(session(), file.c_str(), "tembar", curve, &key));
    const std::string id(reinterpret_cast<char*>(key->id.data), key->id.length);
    EXPECT_EQ(ruleId(ecKey.get()), id);
    EXPECT_EQ(40u, id.size());

    const std::string out = work_.file(std::string("ec-") + curve + ".p12");
    ASSERT_EQ(KESTRUNE_OK, p12Export(session(), &key->id, 1, out.c_str(), "quendral"));
    EXPECT_EQ(0, run("openssl pkcs12 -in '" + out + "' -passin pass:quendral -noout 2>/dev/null"));
    Parsed parsed;
    ASSERT_TRUE(parseP12(out, "quendral", parsed));
    EXPECT_EQ(1, EVP_PKEY_eq(parsed.key.get(), ecKey.get()));
    ASSERT_TRUE(parsed.certificate);
    EXPECT_EQ(0, X509_cmp(parsed.certificate.get(), certificate.get()));
    EXPECT_EQ(1, parsed.others);

    // RSA decryption with an EC key ends with the code for a key that is
    // not RSA, before the token is asked.
    unsigned char plain[512];
    const Bytes data(64, 1);
    ByteBuffer input = buffer(data), output = {plain, sizeof plain};
    EXPECT_EQ(KESTRUNE_E_CERT_INVALID, keyDecryptMechanism(key, CKM_RSA_PKCS, &output, &input));
    privateKeyFree(key);
  }
  // The listing shows the three EC certificates; encrypting for one of them
  // ends with the same code.
  CertList* list = certListNew();
  ASSERT_EQ(KESTRUNE_OK, certListFill(context_, KESTRUNE_CERT_USER, list));
  EXPECT_EQ(3, list->count);
  const Bytes data(16, 2);
  ByteBuffer input = buffer(data), output = {nullptr, 0};
  EXPECT_EQ(KESTRUNE_E_CERT_INVALID, certificateEncrypt(&list->entries[0], &input, &output));
  certListFree(list);
}

// Issuers that issued each other end the chain once each is in it.
TEST_P(P12Test, ChainOfIssuersThatLoopEnds) {
  EVP_PKEY* keyA = zudtest::testKey(16);
  EVP_PKEY* keyB = zudtest::testKey(17);
  EVP_PKEY* userKey = zudtest::testKey(18);
  zudtest::X509Ptr user = zudtest::makeCertificate("Loop User", "Loop A", userKey, keyA, 1);
  zudtest::X509Ptr a = zudtest::makeCertificate("Loop A", "Loop B", keyA, keyB, 2);
  zudtest::X509Ptr b = zudtest::makeCertificate("Loop B", "Loop A", keyB, keyA, 3);
  const std::string file = makeP12(work_, "loop", userKey, user.get(), a.get(), "tembar", false);
  KeyObject* key = nullptr;
  ASSERT_EQ(KESTRUNE_OK, p12Import(session(), file.c_str(), "tembar", "looped", &key));
  const std::string bDer = derText(b.get());
  const Bytes bBytes(bDer.begin(), bDer.end());
  ByteBuffer bInput = buffer(bBytes);
  ASSERT_EQ(KESTRUNE_OK, certificateStore(session(), &bInput, nullptr));
  const std::string out = work_.file("loop-out.p12");
  ASSERT_EQ(KESTRUNE_OK, p12Export(session(), &key->id, 1, out.c_str(), "quendral"));
  Parsed parsed;
  ASSERT_TRUE(parseP12(out, "quendral", parsed));
  EXPECT_EQ(2, parsed.others);
  privateKeyFree(key);
}

TEST_P(P12Test, ExportFailuresLeaveNoFile) {
  const Pki pki;
  const std::string file = makeP12(work_, "user", pki.userKey, pki.user.get(), pki.ca.get(), "tembar", false);
  KeyObject* key = nullptr;
  ASSERT_EQ(KESTRUNE_OK, p12Import(session(), file.c_str(), "tembar", "label", &key));
  const std::string out = work_.file("out.p12");
  // Ids are exact: a prefix of the key's id names no key.
  ByteBuffer prefix = {key->id.data, 1};
  EXPECT_EQ(KESTRUNE_E_KEY_NOT_FOUND, p12Export(session(), &prefix, 0, out.c_str(), "quendral"));
  EXPECT_FALSE(zudtest::fileExists(out));
  const std::string nowhere = work_.file("no/such/dir/out.p12");
  EXPECT_EQ(KESTRUNE_E_FILE_WRITE, p12Export(session(), &key->id, 1, nowhere.c_str(), "quendral"));
  EXPECT_FALSE(zudtest::fileExists(work_.file("no")));
  privateKeyFree(key);
}

// A generated key is sensitive: SoftHSM2 keeps its components and the
// export is refused with its own code; zudP11 gives every key's components
// after login, so the key alone is exported.
TEST_P(P12Test, SensitiveKeyIsNotExported) {
  KeyGenParams parameters = {1024, 65537};
  KeyObject *privateKey = nullptr, *publicKey = nullptr;
  ASSERT_EQ(KESTRUNE_OK, keyPairGenerate(session(), 0, &parameters, &privateKey, &publicKey));
  const std::string out = work_.file("out.p12");
  const int code = p12Export(session(), &privateKey->id, 0, out.c_str(), "quendral");
  publicKeyFree(publicKey);
  privateKeyFree(privateKey);
  EXPECT_EQ(onZud() ? KESTRUNE_OK : KESTRUNE_E_NOT_EXTRACTABLE, code);
  EXPECT_EQ(onZud(), zudtest::fileExists(out));
}

INSTANTIATE_TEST_SUITE_P(Kestrune, P12Test, ::testing::Values(Backend::zud, Backend::softhsm), backendName);

}  // namespace
}  // namespace kestest
