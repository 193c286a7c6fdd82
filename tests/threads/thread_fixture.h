// A token holding one key pair, logged in (slot 200), and an empty token
// without a PIN yet (slot 201), for tests that call the module from several
// threads or processes at once.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "tests/support/rsa_check.h"
#include "tests/support/store_fixture.h"

namespace zudtest {

class ThreadTest : public StoreTest {
 protected:
  static constexpr const char* pin = "1234";

  void SetUp() override;

  // C_SignInit and C_Sign of `data` with CKM_RSA_PKCS on `session`; the
  // signature is set on success.
  CK_RV sign(CK_SESSION_HANDLE session, const Bytes& data, Bytes& signature);
  // C_DecryptInit and C_Decrypt (CKM_RSA_PKCS) of `encrypted` on `session`.
  CK_RV decrypt(CK_SESSION_HANDLE session, const Bytes& encrypted, Bytes& message);
  // C_Digest (SHA-1) of `data` on `session`.
  CK_RV digest(CK_SESSION_HANDLE session, const Bytes& data, Bytes& value);
  // True when `signature` is this token's PKCS#1 v1.5 signature of the
  // SHA-1 DigestInfo of `hash`.
  bool valid(const Bytes& hash, const Bytes& signature) const;

  EVP_PKEY* key_ = nullptr;
  CK_SESSION_HANDLE session_ = 0;  // logged in; every new session inherits the login
  CK_OBJECT_HANDLE privateKey_ = 0;
  CK_OBJECT_HANDLE publicKey_ = 0;
};

}  // namespace zudtest
