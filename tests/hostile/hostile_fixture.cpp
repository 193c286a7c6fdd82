#include "tests/hostile/hostile_fixture.h"

#include "tests/support/rsa_check.h"

namespace zudtest {

void HostileTest::SetUp() {
  ObjectTest::SetUp();
  key_ = testKey(0);
  makeToken([this](TokenBuilder& token) {
    X509Ptr certificate = makeCertificate("signer", "signer", key_, key_);
    token.addCertificate(certificate.get(), "signer");
    token.addPrivateKey(key_, pin, "signer");
    token.addPublicKey(key_, "signer");
    token.addData("some data", "note");
  });
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  ASSERT_TRUE(findKeyPair(p11(), session_, privateKey_, publicKey_));
  certificate_ = onlyOfClass(session_, CKO_CERTIFICATE);
  data_ = onlyOfClass(session_, CKO_DATA);
}

}  // namespace zudtest
