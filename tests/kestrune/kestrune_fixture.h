// The store library tested through its C interface, each case against two
// stores behind zudVP11: a zudP11 token and a SoftHSM2 token, both labelled
// "Store" with the user PIN "1234".
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "include/cryptoki.h"
#include "include/kestrune.h"
#include "tests/support/temp_dir.h"

namespace kestest {

using Bytes = std::vector<unsigned char>;

enum class Backend { zud, softhsm };

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// Writes the configuration of a store with one token "Store" under `home`
// (ZUDP11PATH) and sets the environment for it. False (and a message) when
// the backend is not installed.
bool prepareStore(Backend backend, const zudtest::TempDir& home, std::string& why);

extern const char* const pin;

// The id the library gives a key: lower-case hex SHA-1 of an RSA modulus,
// or of the DER SubjectPublicKeyInfo of another key.
std::string ruleId(EVP_PKEY* key);
Bytes bytes(const std::string& text);
ByteBuffer buffer(const Bytes& bytes);

// The store opened, the token "Store" opened and logged in.
class KestruneTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the store, the token and logs in (again).
  void openToken();
  // Closes the session, the context and the store.
  void closeStore();

  TokenSession* session() const { return context_->session; }
  bool onZud() const { return GetParam() == Backend::zud; }

  // Direct Cryptoki access to the same module instance the library uses:
  // objects the library cannot make (ids of other programs) and counts.
  CK_FUNCTION_LIST_PTR p11() const;
  CK_SESSION_HANDLE rawSession();
  CK_OBJECT_HANDLE createPrivateKey(EVP_PKEY* key, const Bytes& id, const std::string& label = "raw");
  CK_OBJECT_HANDLE createCertificate(X509* certificate, const Bytes& id, const std::string& label = "raw");
  // The number of objects of a class in the token.
  std::size_t countObjects(CK_OBJECT_CLASS objectClass);

  zudtest::TempDir home_;
  zudtest::TempDir work_;
  TokenContext* context_ = nullptr;

 private:
  CK_SESSION_HANDLE raw_ = 0;
};

}  // namespace kestest
