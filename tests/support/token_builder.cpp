/*
 * Writes token directories for tests. Each add method writes an object file named
 * <mnemonic>.<extension> at once and queues an index entry in memory; the index files appear only
 * when write() runs, which the destructor calls, so a builder must go out of scope or call write()
 * before the module reads the directory. Mnemonics are the first four MD5 bytes of a key's
 * modulus, a data value or a self-issued certificate's subject, printed as eight hex digits.
 * Private keys are encrypted with DES-CBC fetched from a library context loaded only for the
 * builder.
 */
#include "tests/support/token_builder.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace zudtest {
namespace {

// Every failure of the builder becomes an exception naming what failed.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("token builder: ") + what);
}

std::string hex8(const unsigned char* digest) {
  // The first four digest bytes are read least significant first: bytes 01 02 03 04 give
  // 0x04030201, printed as "04030201".
  unsigned long number = digest[0] | digest[1] << 8 | digest[2] << 16 | static_cast<unsigned long>(digest[3]) << 24;
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", number);
  return text;
}

std::string md5Mnemonic(const unsigned char* bytes, std::size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Only the first four of the 16 MD5 bytes reach the mnemonic.
  require(EVP_Digest(bytes, length, digest, &size, EVP_md5(), nullptr) == 1, "MD5");
  return hex8(digest);
}

std::string base64(const std::string& bytes) {
  if (bytes.empty()) return "";
  // EVP_EncodeBlock writes four characters per three input bytes, padding the last group, plus a
  // NUL: 4 bytes need 4 * ((4 + 2) / 3) + 1 = 9, and the resize to the returned 8 drops the NUL.
  // Empty input returns before this, so the buffer is never sized for zero bytes.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string oneLine(const X509_NAME* name) {
  char buffer[512];
  // X509_NAME_oneline writes the "/C=XX/CN=..." form, cut short to fit the buffer.
  X509_NAME_oneline(name, buffer, sizeof buffer);
  return buffer;
}

// Single DES lives in the legacy provider: the builder loads it into a
// library context of its own, never into the process's default one.
struct BuilderContext {
  // Members initialise in declaration order, so both providers load into ctx after it exists; a
  // failed OSSL_LIB_CTX_new leaves both null.
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* defaultProvider = ctx ? OSSL_PROVIDER_load(ctx, "default") : nullptr;
  OSSL_PROVIDER* legacyProvider = ctx ? OSSL_PROVIDER_load(ctx, "legacy") : nullptr;
  // Unloads in the reverse of the load order before freeing the context.
  ~BuilderContext() {
    if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider) OSSL_PROVIDER_unload(defaultProvider);
    OSSL_LIB_CTX_free(ctx);
  }
};

OSSL_LIB_CTX* builderContext() {
  // Made on first use and kept for the process; each later call checks again that both providers
  // loaded.
  static BuilderContext context;
  require(context.defaultProvider && context.legacyProvider, "providers");
  return context.ctx;
}

}  // namespace

EVP_PKEY* testKey(int n) {
  // Keys stay in this map until exit, so callers never free the returned pointer, and the same n
  // gives the same key on every call.
  static std::map<int, PkeyPtr> keys;
  auto found = keys.find(n);
  if (found == keys.end()) {
    PkeyPtr key(EVP_RSA_gen(1024), EVP_PKEY_free);
    require(key != nullptr, "key generation");
    found = keys.emplace(n, std::move(key)).first;
  }
  return found->second.get();
}

X509Ptr makeCertificate(const std::string& subject, const std::string& issuer, EVP_PKEY* subjectKey,
                        EVP_PKEY* issuerKey, long serial) {
  X509Ptr cert(X509_new(), X509_free);
  require(cert != nullptr, "X509_new");
  // Version value 2 makes an X.509 v3 certificate.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from now for 365 days of 86400 seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_NAME* s = X509_get_subject_name(cert.get());
  // Both names get C=XX before their CN, so subject and issuer compare equal exactly when the two
  // strings match.
  X509_NAME_add_entry_by_txt(s, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("XX"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(s, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
  X509_NAME* i = X509_get_issuer_name(cert.get());
  X509_NAME_add_entry_by_txt(i, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("XX"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(i, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(issuer.c_str()), -1, -1, 0);
  require(X509_set_pubkey(cert.get(), subjectKey) == 1, "X509_set_pubkey");
  // The signature uses issuerKey, which is independent of whether the names match.
  require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

std::string mnemonicOfKey(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  require(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1, "modulus");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, bytes.data());
  BN_free(n);
  return md5Mnemonic(bytes.data(), bytes.size());
}

std::string mnemonicOfData(const std::string& value) {
  return md5Mnemonic(reinterpret_cast<const unsigned char*>(value.data()), value.size());
}

std::string mnemonicOfCertificate(X509* certificate) {
  // A certificate whose issuer differs from its subject takes its key's mnemonic; a self-issued
  // one hashes the DER of its subject name instead, so its name does not follow its key.
  if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0) {
    return mnemonicOfKey(X509_get0_pubkey(certificate));
  }
  unsigned char* der = nullptr;
  // Given a null pointer, i2d allocates der itself, hence the OPENSSL_free.
  int length = i2d_X509_NAME(X509_get_subject_name(certificate), &der);
  require(length > 0, "i2d_X509_NAME");
  std::string mnemonic = md5Mnemonic(der, static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return mnemonic;
}

std::string descriptor(const std::string& label, const std::string& id) {
  std::string d = "label=" + label + ";id=" + id + ";";
  // The zero byte belongs to the descriptor, so it is base64 encoded with the text:
  // descriptor("signer") is "label=signer;id=;" followed by that byte.
  d.push_back('\0');
  return d;
}

std::string indexText(const std::vector<IndexEntry>& entries) {
  char header[32];
  // %3d pads the count to three columns: two entries give "item=  2" and an empty index gives
  // "item=  0".
  std::snprintf(header, sizeof header, "item=%3d\r\n", static_cast<int>(entries.size()));
  std::string text = header;
  for (const IndexEntry& e : entries) {
    text += "location=.\\\r\n";
    text += "mnemonic=" + e.mnemonic + "\r\n";
    text += "comment=" + base64(e.comment) + "\r\n";
    text += "issuer=" + e.issuer + "\r\n";
    text += "subject=" + e.subject + "\r\n";
    text += "type=" + std::to_string(e.type) + "\r\n";
  }
  return text;
}

std::string encryptedKeyPem(EVP_PKEY* key, const std::string& pin) {
  EVP_CIPHER* des = EVP_CIPHER_fetch(builderContext(), "DES-CBC", nullptr);
  require(des != nullptr, "DES-CBC");
  BIO* out = BIO_new(BIO_s_mem());
  // The pin bytes are the passphrase, passed with their length, so no terminator is needed.
  int ok = PEM_write_bio_PrivateKey_traditional(out, key, des, reinterpret_cast<const unsigned char*>(pin.data()),
                                                static_cast<int>(pin.size()), nullptr, nullptr);
  EVP_CIPHER_free(des);
  char* data = nullptr;
  // The PEM is copied out of the memory BIO and the BIO is freed before the write result is
  // checked, so it is freed on failure too.
  long size = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(out);
  require(ok == 1, "PEM_write_bio_PrivateKey_traditional");
  return pem;
}

TokenBuilder::TokenBuilder(std::string directory) : directory_(std::move(directory)) {
  // create_directories does nothing when the directory already exists.
  std::filesystem::create_directories(directory_);
}

TokenBuilder::~TokenBuilder() {
  try {
    // Exceptions from write() are dropped so that the destructor never throws.
    write();
  } catch (...) {
  }
}

std::string TokenBuilder::addCertificate(X509* certificate, const std::string& label, const std::string& id,
                                         const std::string& at) {
  // A non-empty at replaces the computed name, so a test can put an object under another object's
  // mnemonic.
  std::string mnemonic = at.empty() ? mnemonicOfCertificate(certificate) : at;
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  require(length > 0, "i2d_X509");
  // The DER goes to <mnemonic>.d0 at once; only the index entry waits for write().
  writeFile(directory_ + "/" + mnemonic + ".d0", std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  bool self = X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
  // Certificates are listed under "index" with both names in one-line form, type 3 when
  // self-issued and 2 otherwise.
  addEntry("index", {mnemonic, descriptor(label, id), oneLine(X509_get_issuer_name(certificate)),
                     oneLine(X509_get_subject_name(certificate)), self ? 3 : 2});
  return mnemonic;
}

std::string TokenBuilder::addPrivateKey(EVP_PKEY* key, const std::string& pin, const std::string& label, bool listed,
                                        const std::string& at) {
  std::string mnemonic = at.empty() ? mnemonicOfKey(key) : at;
  writeFile(directory_ + "/" + mnemonic + ".key", encryptedKeyPem(key, pin));
  // Listed keys enter "private.key.index" with type 5 and an empty id; unlisted ones leave only
  // the .key file.
  if (listed) addEntry("private.key.index", {mnemonic, descriptor(label), "", "", 5});
  return mnemonic;
}

std::string TokenBuilder::addPublicKey(EVP_PKEY* key, const std::string& label, const std::string& at) {
  std::string mnemonic = at.empty() ? mnemonicOfKey(key) : at;
  // Encodes the public key as type-specific PEM, which for RSA is the PKCS#1 public key block.
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
  unsigned char* data = nullptr;
  std::size_t length = 0;
  bool ok = ctx && OSSL_ENCODER_to_data(ctx, &data, &length) == 1;
  OSSL_ENCODER_CTX_free(ctx);
  require(ok, "public key PEM");
  writeFile(directory_ + "/" + mnemonic + ".pub", std::string(reinterpret_cast<char*>(data), length));
  OPENSSL_free(data);
  // A key pair's public and private files get the same mnemonic and differ only by the .pub and
  // .key extensions.
  addEntry("public.key.index", {mnemonic, descriptor(label), "", "", 4});
  return mnemonic;
}

std::string TokenBuilder::addData(const std::string& value, const std::string& label, const std::string& at) {
  std::string mnemonic = at.empty() ? mnemonicOfData(value) : at;
  writeFile(directory_ + "/" + mnemonic + ".dat", value);
  // The data descriptor carries application=test instead of an id, and the entry goes to
  // "data.index" with type 6.
  std::string d = "label=" + label + ";application=test;";
  d.push_back('\0');
  addEntry("data.index", {mnemonic, d, "", "", 6});
  return mnemonic;
}

// Entries are appended in call order; adding the same object twice lists it twice.
void TokenBuilder::addEntry(const std::string& index, const IndexEntry& entry) { indexes_[index].push_back(entry); }

// operator[] inserts an empty list, so write() emits this index with "item=  0".
void TokenBuilder::ensureIndex(const std::string& index) { indexes_[index]; }

void TokenBuilder::write() {
  // Each call rewrites every index in full from the in-memory lists, so repeated calls leave the
  // same files.
  for (const auto& index : indexes_) writeFile(directory_ + "/" + index.first, indexText(index.second));
}

}  // namespace zudtest
