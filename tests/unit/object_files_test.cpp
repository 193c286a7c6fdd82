// Mnemonics, object files, key files and the cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/pem.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/openssl_context.h"
#include "module/store/key_pem.h"
#include "module/store/mnemonic.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/object_names.h"
#include "module/store/pin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace zud {
namespace {

using zudtest::fileExists;
using zudtest::makeCertificate;
using zudtest::readFile;
using zudtest::testKey;
using zudtest::writeFile;

std::string text(std::uint32_t number) {
  char mnemonic[mnemonicSize];
  mnemonicText(number, mnemonic);
  return mnemonic;
}

class ObjectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(osslOpen()); }
  void TearDown() override {
    pinClear();
    osslClose();
  }

  ObjectRecord record(const std::string& mnemonic, std::int32_t type) {
    ObjectRecord r;
    r.type = type;
    std::strcpy(r.mnemonic, mnemonic.c_str());
    std::strcpy(r.directory, directory().c_str());
    return r;
  }
  std::string directory() const { return dir_.path() + "/"; }

  zudtest::TempDir dir_;
};

TEST_F(ObjectFilesTest, MnemonicsFollowTheirObjects) {
  std::uint32_t number = 0;
  ASSERT_TRUE(dataHash("abc", 3, number));
  EXPECT_EQ("98500190", text(number));

  EVP_PKEY* key = testKey(0);
  ASSERT_TRUE(keyHash(key, number));
  EXPECT_EQ(zudtest::mnemonicOfKey(key), text(number));

  // An issued certificate shares the name of its key; a self-issued one is
  // named by its subject name.
  auto issued = makeCertificate("User", "Root", key, testKey(1));
  ASSERT_TRUE(certificateName(issued.get(), number));
  EXPECT_EQ(zudtest::mnemonicOfKey(key), text(number));
  auto root = makeCertificate("Root", "Root", testKey(1), testKey(1));
  ASSERT_TRUE(certificateName(root.get(), number));
  EXPECT_NE(zudtest::mnemonicOfKey(testKey(1)), text(number));
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08lx", X509_subject_name_hash_old(root.get()));
  EXPECT_EQ(expected, text(number));
}

TEST_F(ObjectFilesTest, KeyPairAndCertificateShareOneName) {
  EVP_PKEY* key = testKey(0);
  const std::string dir = directory();
  const char* d = dir.c_str();
  auto issued = makeCertificate("User", "Root", key, testKey(1));
  char first[mnemonicSize], second[mnemonicSize], third[mnemonicSize];
  ASSERT_TRUE(nameForKey(d, key, "1234", first));
  ASSERT_EQ(CKR_OK, write_private_key(key, d, first, "1234"));
  ASSERT_TRUE(nameForKey(d, key, "1234", second));
  ASSERT_EQ(CKR_OK, write_public_key(key, d, second));
  ASSERT_TRUE(nameForCertificate(d, issued.get(), nullptr, third));
  ASSERT_EQ(CKR_OK, write_certificate(issued.get(), d, third));
  std::string m = zudtest::mnemonicOfKey(key);
  EXPECT_EQ(m, first);
  EXPECT_EQ(m, second);
  EXPECT_EQ(m, third);
  for (const char* ending : {".key", ".pub", ".d0"}) {
    SCOPED_TRACE(ending);
    EXPECT_TRUE(fileExists(dir_.file(m + ending)));
  }
}

TEST_F(ObjectFilesTest, PrivateKeyFilesAreTraditionalDesCbcPemWithMode0600) {
  mode_t old = ::umask(0);
  CK_RV rv = write_private_key(testKey(0), directory().c_str(), zudtest::mnemonicOfKey(testKey(0)).c_str(), "1234");
  ::umask(old);
  ASSERT_EQ(CKR_OK, rv);
  std::string path = dir_.file(zudtest::mnemonicOfKey(testKey(0)) + ".key");
  std::string pem = readFile(path);
  EXPECT_EQ(0u, pem.find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-CBC,"));
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // OpenSSL's own reader takes it, with the pass phrase and only with it.
  std::string command = "openssl rsa -provider legacy -provider default -noout -in '" + path + "' -passin pass:";
  EXPECT_EQ(0, std::system((command + "1234 2>/dev/null").c_str()));
  EXPECT_NE(0, std::system((command + "4321 2>/dev/null").c_str()));
}

TEST_F(ObjectFilesTest, ReadsPrivateKeysOfOtherWritersWithThePin) {
  EVP_PKEY* key = testKey(0);
  std::string m = zudtest::mnemonicOfKey(key);
  writeFile(dir_.file(m + ".key"), zudtest::encryptedKeyPem(key, "1234"));
  ObjectRecord r = record(m, objTypePrivateKey);
  struct Case {
    const char* pin;
    CK_RV rv;
  };
  for (const Case& c : {Case{"1234", CKR_OK}, Case{"4321", CKR_PIN_INCORRECT}, Case{"", CKR_PIN_INCORRECT}}) {
    SCOPED_TRACE(c.pin);
    PinScope pin(c.pin);
    PkeyPtr read;
    EXPECT_EQ(c.rv, read_private_key(r, read));
    if (c.rv == CKR_OK) {
      ASSERT_NE(nullptr, read);
      EXPECT_EQ(1, EVP_PKEY_eq(key, read.get()));
    }
  }
  PkeyPtr none;
  EXPECT_EQ(CKR_DEVICE_ERROR, read_private_key(record("00000000", objTypePrivateKey), none));
}

TEST_F(ObjectFilesTest, ReadsPkcs8PrivateKeys) {
  EVP_PKEY* key = testKey(0);
  auto pem = [&](const EVP_CIPHER* cipher) {
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(out, key, cipher, reinterpret_cast<const unsigned char*>("1234"), 4, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(out);
    return text;
  };
  const struct {
    const char* name;
    std::string pem;
    const char* pin;
    CK_RV rv;
  } cases[] = {
      {"encrypted, right PIN", pem(EVP_aes_256_cbc()), "1234", CKR_OK},
      {"encrypted, wrong PIN", pem(EVP_aes_256_cbc()), "4321", CKR_PIN_INCORRECT},
      {"not encrypted", pem(nullptr), "", CKR_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("0000000a.key"), c.pem);
    PinScope pin(c.pin);
    PkeyPtr read;
    EXPECT_EQ(c.rv, read_private_key(record("0000000a", objTypePrivateKey), read));
    if (c.rv == CKR_OK) {
      EXPECT_EQ(1, EVP_PKEY_eq(key, read.get()));
    }
  }
}

TEST_F(ObjectFilesTest, PublicKeysRoundTripAsRsaPublicKeyPem) {
  EVP_PKEY* key = testKey(0);
  std::string m = zudtest::mnemonicOfKey(key);
  ASSERT_EQ(CKR_OK, write_public_key(key, directory().c_str(), m.c_str()));
  EXPECT_EQ(0u, readFile(dir_.file(m + ".pub")).find("-----BEGIN RSA PUBLIC KEY-----\n"));
  PkeyPtr read;
  ASSERT_EQ(CKR_OK, read_public_key(record(m, objTypePublicKey), read));
  EXPECT_EQ(1, EVP_PKEY_eq(key, read.get()));
  writeFile(dir_.file("0000000a.pub"), "not a key");
  EXPECT_EQ(CKR_PIN_INCORRECT, read_public_key(record("0000000a", objTypePublicKey), read));
}

TEST_F(ObjectFilesTest, DataFilesAreReadWhole) {
  const std::string values[] = {"", "abc", std::string(16384, 'a'), std::string(40000, 'b') + "end"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value.size());
    ASSERT_EQ(CKR_OK, write_data(value.data(), value.size(), directory().c_str(),
                                 zudtest::mnemonicOfData(value).c_str(), publicFileMode));
    std::vector<unsigned char> read;
    ASSERT_EQ(CKR_OK, read_data(read, record(zudtest::mnemonicOfData(value), objTypeData)));
    EXPECT_EQ(value, std::string(read.begin(), read.end()));
  }
  // The same value stored twice has one file.
  ASSERT_EQ(CKR_OK, write_data("abc", 3, directory().c_str(), "98500190", publicFileMode));
  EXPECT_EQ("abc", readFile(dir_.file("98500190.dat")));
  std::vector<unsigned char> none;
  EXPECT_EQ(CKR_DEVICE_ERROR, read_data(none, record("0000000a", objTypeData)));
}

TEST_F(ObjectFilesTest, RemovesObjectFiles) {
  writeFile(dir_.file("0000000a.dat"), "x");
  EXPECT_EQ(CKR_OK, remove_data_file(record("0000000a", objTypeData)));
  EXPECT_FALSE(fileExists(dir_.file("0000000a.dat")));
  EXPECT_EQ(CKR_DEVICE_ERROR, remove_data_file(record("0000000a", objTypeData)));
}

TEST_F(ObjectFilesTest, CacheFindsWhatItReadAndForgetsWhatWasRemoved) {
  EVP_PKEY* key = testKey(0);
  zudtest::TokenBuilder token(dir_.path());
  auto certificate = makeCertificate("User", "Root", key, testKey(1));
  std::string m = token.addCertificate(certificate.get(), "user");
  token.addPrivateKey(key, "1234", "user");
  Cache* cache = cacheCreate();
  ASSERT_NE(nullptr, cache);

  ObjectRecord cert = record(m, objTypeCertificateIssued);
  X509* x = nullptr;
  EXPECT_EQ(0, CACHE_get_certificate_by_mnemonic(cache, cert, &x));
  EXPECT_EQ(0u, CACHE_add_certificate(cache, cert, &x));
  X509* again = nullptr;
  EXPECT_EQ(1, CACHE_get_certificate_by_mnemonic(cache, cert, &again));
  EXPECT_EQ(x, again);
  EXPECT_EQ(0, X509_cmp(x, certificate.get()));
  EXPECT_EQ(CKR_DEVICE_ERROR, CACHE_add_certificate(cache, record("0000000a", 2), &x));

  ObjectRecord priv = record(m, objTypePrivateKey);
  EVP_PKEY* k = nullptr;
  {
    PinScope pin("4321");
    EXPECT_EQ(CKR_PIN_INCORRECT, CACHE_add_private_key(cache, priv, &k));
    EXPECT_EQ(0, CACHE_get_private_key_by_mnemonic(cache, priv, &k));
  }
  {
    PinScope pin("1234");
    EXPECT_EQ(0u, CACHE_add_private_key(cache, priv, &k));
  }
  EXPECT_EQ(1, CACHE_get_private_key_by_mnemonic(cache, priv, &k));
  EXPECT_EQ(0, CACHE_remove_private_key_by_mnemonic(cache, priv));
  EXPECT_EQ(0, CACHE_get_private_key_by_mnemonic(cache, priv, &k));
  {
    PinScope pin("1234");
    EXPECT_EQ(0u, CACHE_add_private_key(cache, priv, &k));
  }
  EXPECT_EQ(1, CACHE_get_private_key_by_mnemonic(cache, priv, &k));
  EXPECT_EQ(1, EVP_PKEY_eq(k, key));
  cacheDestroy(cache);
}

// Two entries of one name: the newest answers; removing it uncovers the
// older one; dropping the keys leaves the certificate of that name alone.
TEST_F(ObjectFilesTest, CacheAnswersWithTheNewestValidEntryOfAName) {
  EVP_PKEY* key = testKey(0);
  zudtest::TokenBuilder token(dir_.path());
  auto certificate = makeCertificate("User", "Root", key, testKey(1));
  const std::string m = token.addCertificate(certificate.get(), "user");
  Cache* cache = cacheCreate();
  ASSERT_NE(nullptr, cache);
  const ObjectRecord priv = record(m, objTypePrivateKey), cert = record(m, objTypeCertificateIssued);
  EVP_PKEY *older = nullptr, *newer = nullptr, *found = nullptr;
  ASSERT_EQ(0u, CACHE_put_private_key(cache, priv, PkeyPtr(EVP_PKEY_dup(key)), &older));
  ASSERT_EQ(0u, CACHE_put_private_key(cache, priv, PkeyPtr(EVP_PKEY_dup(key)), &newer));
  ASSERT_EQ(0u, CACHE_add_certificate(cache, cert, nullptr));
  EXPECT_EQ(1, CACHE_get_private_key_by_mnemonic(cache, priv, &found));
  EXPECT_EQ(newer, found);
  CACHE_remove_private_key_by_mnemonic(cache, priv);
  EXPECT_EQ(1, CACHE_get_private_key_by_mnemonic(cache, priv, &found));
  EXPECT_EQ(older, found);
  CACHE_drop_private_keys(cache, [](const char*) { return false; });
  EXPECT_EQ(0, CACHE_get_private_key_by_mnemonic(cache, priv, &found));
  EXPECT_EQ(1, CACHE_get_certificate_by_mnemonic(cache, cert, nullptr));
  EXPECT_EQ(0, CACHE_get_public_key_by_mnemonic(cache, priv, &found));
  cacheDestroy(cache);
}

TEST(Pin, PassphraseCallbackCopiesWithoutTerminator) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  pinSet("1234");
  EXPECT_EQ(4, pinPassphrase(buffer, sizeof buffer, 0, nullptr));
  EXPECT_EQ("1234zzzz", std::string(buffer, 8));
  EXPECT_EQ(2, pinPassphrase(buffer, 2, 0, nullptr));
  pinClear();
  EXPECT_EQ(0, pinPassphrase(buffer, sizeof buffer, 0, nullptr));
  std::string longPin(300, 'p');
  pinSet(longPin.c_str());
  EXPECT_EQ(127u, std::strlen(pinCurrent()));
  pinClear();
}

}  // namespace
}  // namespace zud
