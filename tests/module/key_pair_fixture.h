// A store test with one token holding an RSA key pair, logged in on one
// session: the fixture of the signing, verification and encryption tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/rsa_check.h"
#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {

class KeyPairTest : public StoreTest {
 protected:
  static constexpr const char* pin = "1234";

  void SetUp() override {
    StoreTest::SetUp();
    makeToken(testKey(0));
  }
  // A token holding the pair of `key`, logged in on `session_`.
  void makeToken(EVP_PKEY* key) {
    key_ = key;
    {
      TokenBuilder token(tokenDir("t"));
      token.addPrivateKey(key, pin, "signer");
      token.addPublicKey(key, "signer");
    }
    configure({{"T", tokenDir("t")}});
    ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
    session_ = openSession(200);
    ASSERT_RV(CKR_OK, login(session_, pin));
    ASSERT_TRUE(findKeyPair(p11(), session_, privateKey_, publicKey_));
  }

  EVP_PKEY* key_ = nullptr;
  CK_SESSION_HANDLE session_ = 0;
  CK_OBJECT_HANDLE privateKey_ = 0;
  CK_OBJECT_HANDLE publicKey_ = 0;
};

}  // namespace zudtest
