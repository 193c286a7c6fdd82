// Writes token directories in the store format, as another writer of the
// store leaves them: object files named by their mnemonic and index files
// whose entries carry the object descriptors. It shares no code with the
// module: names, encodings and index lines are made here from OpenSSL
// objects, so a test that loads such a token checks the module against the
// format, not against itself.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zudtest {

using PkeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using X509Ptr = std::unique_ptr<X509, void (*)(X509*)>;

// RSA test keys of 1024 bits, made once per process and shared (index n).
EVP_PKEY* testKey(int n);

// A certificate for `subjectKey` named CN=<subject>, issued (and signed)
// by `issuerKey` under CN=<issuer>; subject == issuer makes it self-issued.
X509Ptr makeCertificate(const std::string& subject, const std::string& issuer, EVP_PKEY* subjectKey,
                        EVP_PKEY* issuerKey, long serial = 1);

// The mnemonic of each kind of object, computed here.
std::string mnemonicOfKey(EVP_PKEY* key);
std::string mnemonicOfData(const std::string& value);
std::string mnemonicOfCertificate(X509* certificate);

// The descriptor of an object: "label=<label>;id=<id>;" and a zero byte.
std::string descriptor(const std::string& label, const std::string& id = "");

// One index entry as written.
struct IndexEntry {
  std::string mnemonic;
  std::string comment;  // raw bytes, written as base64
  std::string issuer;
  std::string subject;
  int type = 0;
};

// The text of an index file with these entries (CR LF line ends).
std::string indexText(const std::vector<IndexEntry>& entries);

class TokenBuilder {
 public:
  // Creates `directory` (and its parents) when missing.
  explicit TokenBuilder(std::string directory);
  ~TokenBuilder();  // writes the index files (see write())
  TokenBuilder(const TokenBuilder&) = delete;
  TokenBuilder& operator=(const TokenBuilder&) = delete;

  const std::string& directory() const { return directory_; }

  // Each writes the object's file and lists it; the result is its mnemonic,
  // the object's hash unless `at` names another (an object at a name that
  // a different object hashes to).
  std::string addCertificate(X509* certificate, const std::string& label, const std::string& id = "",
                             const std::string& at = "");
  // The key encrypted under `pin` (traditional PEM, DES-CBC). Unlisted keys
  // get their file only, as tokens without a private key index keep them.
  std::string addPrivateKey(EVP_PKEY* key, const std::string& pin, const std::string& label, bool listed = true,
                            const std::string& at = "");
  std::string addPublicKey(EVP_PKEY* key, const std::string& label, const std::string& at = "");
  std::string addData(const std::string& value, const std::string& label, const std::string& at = "");

  // Lists a raw entry in an index ("index", "private.key.index", ...).
  void addEntry(const std::string& index, const IndexEntry& entry);
  // Makes sure the index is written, even without entries.
  void ensureIndex(const std::string& index);

  // Writes every index that has entries or was asked for. Idempotent.
  void write();

 private:
  std::string directory_;
  std::map<std::string, std::vector<IndexEntry>> indexes_;
};

// The traditional encrypted PEM of an RSA private key, as OpenSSL writes it.
std::string encryptedKeyPem(EVP_PKEY* key, const std::string& pin);

}  // namespace zudtest
