/*
 * Sets up two tokens for concurrency tests and wraps the single-part Cryptoki calls they repeat.
 * SetUp writes token "t" with the shared key testKey(0) and an empty token "e", configures them as
 * T and E, initialises the module, opens a read-write session on slot 200, logs in and finds the
 * key pair. sign and decrypt then use that private key on any session of the slot.
 */
#include "tests/threads/thread_fixture.h"

#include <vector>

#include "tests/support/token_builder.h"

namespace zudtest {

void ThreadTest::SetUp() {
  StoreTest::SetUp();
  key_ = testKey(0);
  {
    // Both key files share one mnemonic; the builder's scope ends before configure, so the index
    // files exist when the module starts.
    TokenBuilder token(tokenDir("t"));
    token.addPrivateKey(key_, pin, "signer");
    token.addPublicKey(key_, "signer");
  }
  // The temporary builder is destroyed at the end of this statement, which writes e's empty index.
  TokenBuilder(tokenDir("e")).ensureIndex("index");
  configure({{"T", tokenDir("t")}, {"E", tokenDir("e")}});
  // Slots follow the configuration order: T is 200 and E is 201.
  ASSERT_EQ((std::vector<CK_SLOT_ID>{200, 201}), initializeAndList());
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  ASSERT_TRUE(findKeyPair(p11(), session_, privateKey_, publicKey_));
}

CK_RV ThreadTest::sign(CK_SESSION_HANDLE session, const Bytes& data, Bytes& signature) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  CK_RV rv = p11()->C_SignInit(session, &mechanism, privateKey_);
  if (rv != CKR_OK) return rv;
  // 512 bytes hold the output of RSA keys up to 4096 bits; the result is cut to the length the
  // module returns.
  Bytes out(512);
  CK_ULONG length = out.size();
  rv = p11()->C_Sign(session, const_cast<unsigned char*>(data.data()), data.size(), out.data(), &length);
  if (rv == CKR_OK) signature.assign(out.begin(), out.begin() + static_cast<long>(length));
  return rv;
}

CK_RV ThreadTest::decrypt(CK_SESSION_HANDLE session, const Bytes& encrypted, Bytes& message) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  CK_RV rv = p11()->C_DecryptInit(session, &mechanism, privateKey_);
  if (rv != CKR_OK) return rv;
  Bytes out(512);
  CK_ULONG length = out.size();
  rv = p11()->C_Decrypt(session, const_cast<unsigned char*>(encrypted.data()), encrypted.size(), out.data(), &length);
  if (rv == CKR_OK) message.assign(out.begin(), out.begin() + static_cast<long>(length));
  return rv;
}

CK_RV ThreadTest::digest(CK_SESSION_HANDLE session, const Bytes& data, Bytes& value) {
  // 20 bytes fit a SHA-1 digest.
  Bytes out(20);
  CK_ULONG length = out.size();
  CK_RV rv = p11()->C_Digest(session, const_cast<unsigned char*>(data.data()), data.size(), out.data(), &length);
  if (rv == CKR_OK) value.assign(out.begin(), out.begin() + static_cast<long>(length));
  return rv;
}

bool ThreadTest::valid(const Bytes& hash, const Bytes& signature) const {
  return signatureVerifies(key_, "SHA1", hash, signature);
}

}  // namespace zudtest
