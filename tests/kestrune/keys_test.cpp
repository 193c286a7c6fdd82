// Key pairs and key ids: generation, search by exact id, removal, RSA
// decryption and signing in the token.
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

#include "common/ossl_ptr.h"
#include "tests/kestrune/kestrune_fixture.h"
#include "tests/kestrune/pki.h"
#include "tests/support/rsa_check.h"
#include "tests/support/token_builder.h"

namespace kestest {
namespace {

using KeyTest = KestruneTest;

// Parses the DER SubjectPublicKeyInfo held in publicKey into an OpenSSL key, or null when the
// bytes do not parse; d2i_PUBKEY moves only the local cursor, so the key's own data pointer stays
// where it was.
zud::PkeyPtr publicKeyOf(const KeyObject* key) {
  const unsigned char* cursor = key->publicKey.data;
  return zud::PkeyPtr(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(key->publicKey.length)));
}

// Builds the id as a std::string with the buffer's explicit length, so zero bytes and control
// bytes are kept and compare byte for byte.
std::string idOf(const KeyObject* key) { return std::string(reinterpret_cast<char*>(key->id.data), key->id.length); }

// Generation gives both halves one id, the rule id of the modulus; the pair survives closing and
// reopening the store, and once destroyed the same id finds nothing.
TEST_P(KeyTest, GeneratedPairIsFoundByItsModulusId) {
  KeyGenParams parameters = {1024, 65537};
  KeyObject *privateKey = nullptr, *publicKey = nullptr;
  ASSERT_EQ(KESTRUNE_OK, keyPairGenerate(session(), 0, &parameters, &privateKey, &publicKey));
  zud::PkeyPtr generated = publicKeyOf(publicKey);
  ASSERT_TRUE(generated);
  const std::string id = idOf(privateKey);
  // ruleId computes the id independently in the test, so this checks the library's id rule itself
  // and not only that the two halves agree.
  EXPECT_EQ(ruleId(generated.get()), id);
  EXPECT_EQ(id, idOf(publicKey));
  publicKeyFree(publicKey);
  privateKeyFree(privateKey);

  // The key is in the token, found again after the store is reopened.
  closeStore();
  // The search below runs in a fresh store and session, so it can only find what is kept in the
  // token.
  openToken();
  const Bytes idBytes = bytes(id);
  ByteBuffer keyId = buffer(idBytes);
  KeyObject* found = nullptr;
  ASSERT_EQ(KESTRUNE_OK, privateKeyFind(context_, &keyId, &found));
  EXPECT_EQ(id, idOf(found));
  size_t size = 0;
  EXPECT_EQ(KESTRUNE_OK, keyOutputSize(found, &size));
  // A 1024-bit modulus gives 1024 / 8 = 128 bytes of output.
  EXPECT_EQ(128u, size);
  EXPECT_EQ(KESTRUNE_OK, privateKeyDestroy(found, 1));
  privateKeyFree(found);
  found = nullptr;
  // After privateKeyDestroy the object is still freed with privateKeyFree; the next search fails
  // and leaves the out pointer null.
  EXPECT_EQ(KESTRUNE_E_KEY_NOT_FOUND, privateKeyFind(context_, &keyId, &found));
  EXPECT_EQ(nullptr, found);
}

TEST_P(KeyTest, RefusedParameters) {
  struct Case {
    KeyGenParams parameters;
    int expected;
  };
  // An even exponent (4), an exponent of 1, zero bits and 100000 bits are each refused; every case
  // must also leave both out pointers null.
  const Case cases[] = {{{1024, 4}, KESTRUNE_E_KEY_PARAMETERS},
                        {{1024, 1}, KESTRUNE_E_KEY_PARAMETERS},
                        {{0, 65537}, KESTRUNE_E_KEY_PARAMETERS},
                        {{100000, 65537}, KESTRUNE_E_KEY_PARAMETERS}};
  for (const Case& c : cases) {
    // Two traces, so a failure names both the bit count and the exponent of its case.
    SCOPED_TRACE(c.parameters.bits);
    SCOPED_TRACE(c.parameters.publicExponent);
    KeyObject *privateKey = nullptr, *publicKey = nullptr;
    EXPECT_EQ(c.expected, keyPairGenerate(session(), 0, &c.parameters, &privateKey, &publicKey));
    EXPECT_EQ(nullptr, privateKey);
    EXPECT_EQ(nullptr, publicKey);
  }
  // No refused call may leave a key behind in the token.
  EXPECT_EQ(0u, countObjects(CKO_PRIVATE_KEY));
}

// Ids given by other programs are found byte for byte: "a" never finds
// "ab" (zudP11 matches ids by prefix), binary ids stay binary.
TEST_P(KeyTest, IdsAreComparedExactly) {
  struct Case {
    std::string id;
    int key;
  };
  // Keys 20 to 24 under ids that overlap: "a" is a prefix of "ab", the four-byte id needs an
  // explicit length because it holds a zero byte, the next id is the same bytes without that zero,
  // and the last is control characters.
  const Case cases[] = {
      {"a", 20}, {"ab", 21}, {std::string("\x11\x00\x3b\x22", 4), 22}, {"\x11\x3b\x22", 23}, {"\n\r", 24}};
  for (const Case& c : cases) {
    // Each key and its certificate are created raw under the same id, the certificate signed by
    // test key 10.
    createPrivateKey(zudtest::testKey(c.key), bytes(c.id));
    zudtest::X509Ptr certificate =
        zudtest::makeCertificate("Id " + std::to_string(c.key), "Id CA", zudtest::testKey(c.key), zudtest::testKey(10));
    createCertificate(certificate.get(), bytes(c.id));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Bytes id = bytes(c.id);
    ByteBuffer keyId = buffer(id);
    KeyObject* key = nullptr;
    ASSERT_EQ(KESTRUNE_OK, privateKeyFind(context_, &keyId, &key));
    zud::PkeyPtr publicKey = publicKeyOf(key);
    ASSERT_TRUE(publicKey);
    // EVP_PKEY_eq returns 1 only for the same key, so a search that matched a neighbouring id such
    // as a prefix would fail here.
    EXPECT_EQ(1, EVP_PKEY_eq(publicKey.get(), zudtest::testKey(c.key)));
    EXPECT_EQ(c.id, idOf(key));
    privateKeyFree(key);
    Certificate certificate{};
    ASSERT_EQ(KESTRUNE_OK, certificateFind(context_, &keyId, &certificate));
    ByteBuffer der{};
    ASSERT_EQ(KESTRUNE_OK, certificateValue(&certificate, &der));
    const unsigned char* cursor = der.data;
    zudtest::X509Ptr read(d2i_X509(nullptr, &cursor, static_cast<long>(der.length)), X509_free);
    ASSERT_TRUE(read);
    EXPECT_EQ(1, EVP_PKEY_eq(X509_get0_pubkey(read.get()), zudtest::testKey(c.key)));
    bufferFree(&der);
    // bufferFree also sets data to null, so a second free of the same buffer finds nothing to
    // release.
    EXPECT_EQ(nullptr, der.data);
  }
  // The empty id, an id never stored and "abc", which only extends a stored id, must find neither
  // a key nor a certificate.
  for (const char* missing : {"", "b", "abc"}) {
    SCOPED_TRACE(missing);
    const Bytes id = bytes(missing);
    ByteBuffer keyId = buffer(id);
    KeyObject* key = nullptr;
    EXPECT_EQ(KESTRUNE_E_KEY_NOT_FOUND, privateKeyFind(context_, &keyId, &key));
    Certificate certificate{};
    EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, certificateFind(context_, &keyId, &certificate));
  }
}

// A user certificate's key, found by id: the library encrypts for the
// certificate with OpenSSL and the token decrypts.
TEST_P(KeyTest, EncryptForCertificateThenDecryptInToken) {
  const Pki pki;
  const Bytes id = bytes("user key");
  // The key and the user certificate share one id, so the user listing holds exactly one entry and
  // its key can be found later by that id.
  createPrivateKey(pki.userKey, id);
  createCertificate(pki.user.get(), id);
  CertList* list = certListNew();
  ASSERT_EQ(KESTRUNE_OK, certListFill(context_, KESTRUNE_CERT_USER, list));
  ASSERT_EQ(1, list->count);
  const CertListEntry* entry = &list->entries[0];

  KeyObject* certificateKey = nullptr;
  ASSERT_EQ(KESTRUNE_OK, certificatePublicKey(context_, entry, &certificateKey));
  size_t size = 0;
  EXPECT_EQ(KESTRUNE_OK, keyOutputSize(certificateKey, &size));
  EXPECT_EQ(128u, size);
  // The key taken from a certificate has no private half in the token, so destroying it as a
  // private key gives KEY_NOT_FOUND; it is still freed.
  EXPECT_EQ(KESTRUNE_E_KEY_NOT_FOUND, privateKeyDestroy(certificateKey, 1));
  privateKeyFree(certificateKey);

  const Bytes message = bytes("a message for the token");
  ByteBuffer input = buffer(message), encrypted{};
  ASSERT_EQ(KESTRUNE_OK, certificateEncrypt(entry, &input, &encrypted));
  EXPECT_EQ(128u, encrypted.length);
  // PKCS#1 v1.5 padding fits at most 128 − 11 = 117 bytes into a 128-byte block, and 118 is one
  // more than that.
  const Bytes tooLong(118, 'x');
  ByteBuffer tooLongInput = buffer(tooLong), refused{};
  EXPECT_EQ(KESTRUNE_E_ENCRYPT, certificateEncrypt(entry, &tooLongInput, &refused));
  EXPECT_EQ(nullptr, refused.data);

  ByteBuffer keyId = buffer(id);
  KeyObject* key = nullptr;
  ASSERT_EQ(KESTRUNE_OK, privateKeyFind(context_, &keyId, &key));
  // The output is prefilled with 0xAA at the full 128 bytes; keyDecrypt sets output.length to the
  // message length, and the comparison reads only that many bytes.
  Bytes plain(128, 0xAA);
  ByteBuffer output = buffer(plain);
  ASSERT_EQ(KESTRUNE_OK, keyDecrypt(key, &output, &encrypted));
  EXPECT_EQ(message, Bytes(output.data, output.data + output.length));

  // Garbage is refused with its own code, and nothing is written.
  Bytes zero(128, 0), untouched(128, 0xAA);
  ByteBuffer bad = buffer(zero), failed = buffer(untouched);
  EXPECT_EQ(KESTRUNE_E_DECRYPT, keyDecrypt(key, &failed, &bad));
  // On failure the length stays at 128, and the bytes keep their 0xAA fill, as the next line
  // checks.
  EXPECT_EQ(128u, failed.length);
  EXPECT_EQ(Bytes(128, 0xAA), untouched);
  // An output buffer shorter than the message is refused whole.
  Bytes small(4, 0xAA);
  ByteBuffer shortOutput = buffer(small);
  // The message is 23 bytes and the buffer holds 4, so the call fails and none of the 4 bytes
  // change.
  EXPECT_EQ(KESTRUNE_E_BUFFER_TOO_SMALL, keyDecrypt(key, &shortOutput, &encrypted));
  EXPECT_EQ(Bytes(4, 0xAA), small);

  bufferFree(&encrypted);
  privateKeyFree(key);
  certListFree(list);
}

// What OpenSSL makes of an RSA ciphertext with the private key: the
// message, or nothing when the padding does not match.
Bytes opensslDecrypt(EVP_PKEY* key, unsigned long mechanism, const ByteBuffer& encrypted) {
  zud::PkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
  const bool oaep = mechanism == CKM_RSA_PKCS_OAEP;
  // Any failed setup step returns empty, like a failed decryption, so callers see only whether a
  // message came out.
  if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) != 1 ||
      (oaep && (EVP_PKEY_CTX_set_rsa_oaep_md_name(context.get(), "SHA1", nullptr) != 1 ||
                EVP_PKEY_CTX_set_rsa_mgf1_md_name(context.get(), "SHA1", nullptr) != 1))) {
    return {};
  }
  // The buffer starts at the key's maximum output, 128 bytes here, and is cut to the length
  // EVP_PKEY_decrypt writes back.
  Bytes out(EVP_PKEY_get_size(key));
  std::size_t length = out.size();
  // A padding that does not match shows up as a failed decryption, so the result is empty; the
  // check at 303 relies on this.
  if (EVP_PKEY_decrypt(context.get(), out.data(), &length, encrypted.data, encrypted.length) != 1) return {};
  out.resize(length);
  return out;
}

// Encryption for the key an id names: through its certificate, or its
// public key object when it has none, with PKCS#1 v1.5 or OAEP (SHA-1);
// OpenSSL decrypts what was made for a key it holds, and the token decrypts
// with the same mechanism.
TEST_P(KeyTest, EncryptForAKeyIdThenDecryptInToken) {
  const Pki pki;
  const Bytes certifiedId = bytes("user key");
  createPrivateKey(pki.userKey, certifiedId);
  createCertificate(pki.user.get(), certifiedId);
  KeyGenParams parameters = {1024, 65537};
  KeyObject *generated = nullptr, *generatedPublic = nullptr;
  ASSERT_EQ(KESTRUNE_OK, keyPairGenerate(session(), 0, &parameters, &generated, &generatedPublic));
  KeyObject* certified = nullptr;
  ByteBuffer certifiedKeyId = buffer(certifiedId);
  // The raw key has a certificate, while the generated key has a public key object and no
  // certificate, so the two reach keyIdEncrypt by different paths.
  ASSERT_EQ(KESTRUNE_OK, privateKeyFind(context_, &certifiedKeyId, &certified));

  struct Case {
    const char* name;
    KeyObject* key;
    unsigned long mechanism;
    EVP_PKEY* opensslKey;  // null: OpenSSL does not hold the private key
  };
  const Case cases[] = {
      {"certificate, PKCS#1 v1.5", certified, CKM_RSA_PKCS, pki.userKey},
      {"certificate, OAEP", certified, CKM_RSA_PKCS_OAEP, pki.userKey},
      {"public key object, PKCS#1 v1.5", generated, CKM_RSA_PKCS, nullptr},
      {"public key object, OAEP", generated, CKM_RSA_PKCS_OAEP, nullptr},
  };
  const Bytes message = bytes("a message for one key");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer input = buffer(message), encrypted{};
    // The id comes from the key object itself; each round frees the ciphertext at its end.
    ASSERT_EQ(KESTRUNE_OK, keyIdEncrypt(context_, &c.key->id, c.mechanism, &input, &encrypted));
    EXPECT_EQ(128u, encrypted.length);
    if (c.opensslKey) {
      EXPECT_EQ(message, opensslDecrypt(c.opensslKey, c.mechanism, encrypted));
      // The ciphertext is decrypted again with the other padding, which must give nothing, so each
      // mechanism is shown to pad in its own way.
      EXPECT_EQ(Bytes(),
                opensslDecrypt(c.opensslKey, c.mechanism == CKM_RSA_PKCS ? CKM_RSA_PKCS_OAEP : CKM_RSA_PKCS, encrypted))
          << "the other padding does not read it";
    }
    Bytes plain(128, 0xAA);
    ByteBuffer output = buffer(plain);
    EXPECT_EQ(KESTRUNE_OK, keyDecryptMechanism(c.key, c.mechanism, &output, &encrypted));
    EXPECT_EQ(message, Bytes(output.data, output.data + output.length));
    bufferFree(&encrypted);
  }

  // Longer than OAEP with SHA-1 holds in 128 bytes (86), and mechanisms
  // other than the two.
  const Bytes tooLong(87, 'x');
  ByteBuffer tooLongInput = buffer(tooLong), refused{};
  // OAEP with SHA-1 fits 128 − 2·20 − 2 = 86 bytes, and 87 is one more.
  EXPECT_EQ(KESTRUNE_E_ENCRYPT, keyIdEncrypt(context_, &certified->id, CKM_RSA_PKCS_OAEP, &tooLongInput, &refused));
  ByteBuffer input = buffer(message);
  EXPECT_EQ(KESTRUNE_E_MECHANISM, keyIdEncrypt(context_, &certified->id, CKM_RSA_X_509, &input, &refused));
  EXPECT_EQ(nullptr, refused.data);
  Bytes plain(128, 0xAA);
  ByteBuffer output = buffer(plain);
  // input holds the plain message here, not a ciphertext, yet the expected code is the mechanism
  // one.
  EXPECT_EQ(KESTRUNE_E_MECHANISM, keyDecryptMechanism(certified, CKM_RSA_X_509, &output, &input));

  // Without its public key object the generated key has nothing to encrypt
  // for; an id of no key neither.
  ASSERT_EQ(KESTRUNE_OK, publicKeyDestroy(generatedPublic));
  // With its public key object destroyed, the generated key gives the same CERT_NOT_FOUND as an id
  // that no key has; generatedPublic is still freed at 335.
  EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, keyIdEncrypt(context_, &generated->id, CKM_RSA_PKCS, &input, &refused));
  const Bytes none = bytes("no such key");
  ByteBuffer noneId = buffer(none);
  EXPECT_EQ(KESTRUNE_E_CERT_NOT_FOUND, keyIdEncrypt(context_, &noneId, CKM_RSA_PKCS, &input, &refused));
  EXPECT_EQ(nullptr, refused.data);
  privateKeyFree(certified);
  publicKeyFree(generatedPublic);
  privateKeyFree(generated);
}

TEST_P(KeyTest, SignsADigestInfoInTheToken) {
  const Pki pki;
  const Bytes id = bytes("signer");
  createPrivateKey(pki.userKey, id);
  ByteBuffer keyId = buffer(id);
  KeyObject* key = nullptr;
  ASSERT_EQ(KESTRUNE_OK, privateKeyFind(context_, &keyId, &key));
  // The input is the DER DigestInfo of a SHA-256 digest, and OpenSSL verifies the resulting
  // signature with the user key.
  const zudtest::Bytes digest = zudtest::digestOf("SHA256", "signed by the store library");
  const zudtest::Bytes info = zudtest::digestInfo("SHA256", digest);
  ByteBuffer input = buffer(info), signature{};
  ASSERT_EQ(KESTRUNE_OK, privateKeySign(key, &input, &signature));
  EXPECT_TRUE(zudtest::signatureVerifies(pki.userKey, "SHA256", digest,
                                         zudtest::Bytes(signature.data, signature.data + signature.length)));
  bufferFree(&signature);
  privateKeyFree(key);
}

// Each test runs once per backend, and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Kestrune, KeyTest, ::testing::Values(Backend::zud, Backend::softhsm), backendName);

}  // namespace
}  // namespace kestest
