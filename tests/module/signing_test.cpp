// Signing and verification with a stored key, every signature checked by
// OpenSSL against the public key alone.
#include <string>
#include <thread>
#include <vector>

#include "tests/module/key_pair_fixture.h"
#include "tests/support/test_pki.h"

namespace zudtest {
namespace {

// The helpers share one rule: a session argument of 0 means the fixture's session_, so threads can
// pass sessions of their own.
class SigningTest : public KeyPairTest {
 protected:
  // Starts a sign operation with privateKey_ and a mechanism without parameters, and returns the
  // module's code unchanged so tests can expect failures.
  CK_RV signInit(CK_MECHANISM_TYPE type, CK_SESSION_HANDLE session = 0) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    return p11()->C_SignInit(session ? session : session_, &mechanism, privateKey_);
  }
  // C_SignInit and C_Sign; the signature, empty when either fails.
  CK_RV sign(CK_MECHANISM_TYPE type, Bytes data, Bytes& signature, CK_SESSION_HANDLE session = 0) {
    signature.clear();
    CK_RV rv = signInit(type, session);
    if (rv != CKR_OK) return rv;
    // 512 bytes holds a signature from a key of up to 4096 bits; C_Sign writes the real length
    // back, for example 128 for the fixture's key, and only that many bytes are kept.
    Bytes out(512);
    CK_ULONG length = out.size();
    rv = p11()->C_Sign(session ? session : session_, data.data(), data.size(), out.data(), &length);
    if (rv == CKR_OK) signature.assign(out.begin(), out.begin() + static_cast<long>(length));
    return rv;
  }
  // Always verifies with CKM_RSA_PKCS and publicKey_ on session_, whatever mechanism made the
  // signature; C_Verify runs only after C_VerifyInit succeeds, and its code is returned as is.
  CK_RV verify(Bytes data, Bytes signature) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = p11()->C_VerifyInit(session_, &mechanism, publicKey_);
    if (rv != CKR_OK) return rv;
    return p11()->C_Verify(session_, data.data(), data.size(), signature.data(), signature.size());
  }
};

TEST_F(SigningTest, SignaturesVerifyWithOpenSsl) {
  const Bytes sha1 = digestOf("SHA1", "message");
  const Bytes sha256 = digestOf("SHA256", "message");
  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    Bytes data;
    const char* digestName;
    Bytes digest;
  };
  // The module gets the bare hash or its DigestInfo as data, while OpenSSL always gets the bare
  // digest and its name.
  const Case cases[] = {
      {"20-byte hash", CKM_RSA_PKCS, sha1, "SHA1", sha1},
      {"20-byte hash with X.509", CKM_RSA_X_509, sha1, "SHA1", sha1},
      {"SHA-1 DigestInfo", CKM_RSA_PKCS, digestInfo("SHA1", sha1), "SHA1", sha1},
      {"SHA-256 DigestInfo", CKM_RSA_PKCS, digestInfo("SHA256", sha256), "SHA256", sha256},
  };
  Bytes first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes signature;
    ASSERT_RV(CKR_OK, sign(c.mechanism, c.data, signature));
    // 128 bytes is the modulus length of the fixture's key, whatever the input size.
    EXPECT_EQ(128u, signature.size());
    EXPECT_TRUE(signatureVerifies(key_, c.digestName, c.digest, signature));
    // The hash and the SHA-1 DigestInfo that wraps it give one signature.
    if (c.digest == sha1) {
      // The first SHA-1 case's signature becomes the reference, and each later SHA-1 case, the
      // X.509 one included, must equal it.
      if (first.empty()) first = signature;
      EXPECT_EQ(first, signature);
    }
  }
}

TEST_F(SigningTest, DataLengthsFollowTheMechanism) {
  Bytes signature;
  // PKCS #1 v1.5 padding takes 11 of the 128 bytes (00 01, at least eight FF, 00), so 117 bytes is
  // the most data that fits and 118 is refused below.
  EXPECT_RV(CKR_OK, sign(CKM_RSA_PKCS, Bytes(117, 0x5A), signature));
  Bytes padded = publicOperation(key_, signature);  // 00 01 FF ... FF 00 and the data
  ASSERT_EQ(128u, padded.size());
  EXPECT_EQ(Bytes(117, 0x5A), Bytes(padded.end() - 117, padded.end()));
  EXPECT_RV(CKR_DATA_LEN_RANGE, sign(CKM_RSA_PKCS, Bytes(118, 0x5A), signature));

  // The raw operation takes exactly the modulus length.
  Bytes raw(128, 0x11);
  // A zero top byte keeps the number below the modulus, which a raw RSA operation requires.
  raw[0] = 0x00;
  ASSERT_RV(CKR_OK, sign(CKM_RSA_X_509, raw, signature));
  EXPECT_EQ(raw, publicOperation(key_, signature));
  EXPECT_RV(CKR_FUNCTION_FAILED, sign(CKM_RSA_X_509, Bytes(127, 0x11), signature));
  // Each sign() call begins with C_SignInit, so these calls would report CKR_OPERATION_ACTIVE if
  // an earlier failure had left the operation open.
  EXPECT_RV(CKR_DATA_LEN_RANGE, sign(CKM_RSA_X_509, Bytes(129, 0x11), signature));
  // Each failure ended the operation.
  CK_ULONG length = 128;
  Bytes out(128);
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_Sign(session_, raw.data(), raw.size(), out.data(), &length));
}

TEST_F(SigningTest, LengthQueryAndShortBufferKeepTheOperation) {
  Bytes hash = digestOf("SHA1", "abc");
  ASSERT_RV(CKR_OK, signInit(CKM_RSA_PKCS));
  CK_ULONG length = 0;
  // A null buffer only asks for the length; the operation stays open for the real call.
  ASSERT_RV(CKR_OK, p11()->C_Sign(session_, hash.data(), hash.size(), nullptr, &length));
  EXPECT_EQ(128u, length);
  Bytes signature(128);
  length = 127;
  // A buffer that is too small also gets the needed 128 written back, and the operation survives.
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
  EXPECT_EQ(128u, length);
  length = 128;
  ASSERT_RV(CKR_OK, p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
  EXPECT_TRUE(signatureVerifies(key_, "SHA1", hash, signature));
  // The successful call ends the operation, so a second one finds none.
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED,
            p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
}

// Each bad argument is tried while no operation is open, so every call reaches its own error; the
// OPERATION_ACTIVE checks come after the one successful init and show that an open sign operation
// also blocks verify.
TEST_F(SigningTest, SignInitChecksMechanismKeyAndState) {
  CK_BYTE parameter = 0;
  CK_MECHANISM withParameter{CKM_RSA_PKCS, &parameter, 1};
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_SignInit(session_, nullptr, privateKey_));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_SignInit(session_ + 1, &pkcs, privateKey_));
  EXPECT_RV(CKR_MECHANISM_INVALID, signInit(CKM_MD5_RSA_PKCS));
  EXPECT_RV(CKR_MECHANISM_INVALID, signInit(CKM_SHA256)) << "a digest does not sign";
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_SignInit(session_, &pkcs, publicKey_));
  EXPECT_RV(CKR_KEY_HANDLE_INVALID, p11()->C_SignInit(session_, &pkcs, 9999));
  // CKM_RSA_PKCS takes no parameter, so even a one-byte one is refused.
  EXPECT_RV(CKR_MECHANISM_PARAM_INVALID, p11()->C_SignInit(session_, &withParameter, privateKey_));
  ASSERT_RV(CKR_OK, signInit(CKM_RSA_PKCS));
  EXPECT_RV(CKR_OPERATION_ACTIVE, signInit(CKM_RSA_PKCS));
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_VerifyInit(session_, &pkcs, publicKey_));

  Bytes hash(20, 1), signature(128);
  CK_ULONG length = signature.size();
  // These argument errors leave the operation open: the C_Sign after logout still finds it and
  // fails on the key instead.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Sign(session_, nullptr, 20, signature.data(), &length));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Sign(session_, hash.data(), 20, signature.data(), nullptr));
  // After logout the key has left the session: the signature fails, and
  // that ends the operation like any failure.
  ASSERT_RV(CKR_OK, p11()->C_Logout(session_));
  EXPECT_RV(CKR_KEY_HANDLE_INVALID, p11()->C_Sign(session_, hash.data(), 20, signature.data(), &length));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_Sign(session_, hash.data(), 20, signature.data(), &length));
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, signInit(CKM_RSA_PKCS));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  // After C_Finalize every call reports the module as not initialised, even with handles that were
  // valid before.
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_SignInit(session_, &pkcs, privateKey_));
}

TEST_F(SigningTest, VerifiesSha1Signatures) {
  Bytes hash = digestOf("SHA1", "to be verified");
  Bytes signature;
  ASSERT_RV(CKR_OK, sign(CKM_RSA_PKCS, hash, signature));
  EXPECT_RV(CKR_OK, verify(hash, signature));
  // Flipping one bit of byte 10 must make the signature fail.
  signature[10] ^= 0x01;
  EXPECT_RV(CKR_SIGNATURE_INVALID, verify(hash, signature));
  // Data one byte shorter than the signed hash fails the same way.
  EXPECT_RV(CKR_SIGNATURE_INVALID, verify(Bytes(hash.begin(), hash.end() - 1), signature));
  // The module's log records the OpenSSL RSA_verify result of the good signature.
  EXPECT_NE(std::string::npos, log().find("\tC_Verify RSA_verify returns 1\n"));

  CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_RV(CKR_MECHANISM_INVALID, p11()->C_VerifyInit(session_, &sha1, publicKey_));
  // Verification needs the public key; the private key is refused by its type.
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_VerifyInit(session_, &pkcs, privateKey_));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_VerifyInit(session_, nullptr, publicKey_));
  ASSERT_RV(CKR_OK, p11()->C_VerifyInit(session_, &pkcs, publicKey_));
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_VerifyInit(session_, &pkcs, publicKey_));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Verify(session_, hash.data(), hash.size(), nullptr, 0));
  // The log prints each C_VerifyInit argument on its own tab-indented line, with the key handle in
  // decimal.
  EXPECT_NE(std::string::npos, log().find("\nRunning C_VerifyInit ...\n\n\tmechanism 1\n\tpPapameter (nil)\n"
                                          "\tulParameterLen 0\n\thKey " + std::to_string(publicKey_) + "\n"));
}

TEST_F(SigningTest, SignsWithA2048BitKey) {
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  zud::PkeyPtr key = makeRsaKey(2048);
  makeToken(key.get());
  Bytes hash = digestOf("SHA1", "long key");
  Bytes signature;
  // The module signs the SHA-1 DigestInfo, yet verify() below gets the bare hash and still
  // succeeds, as in SignaturesVerifyWithOpenSsl.
  ASSERT_RV(CKR_OK, sign(CKM_RSA_PKCS, digestInfo("SHA1", hash), signature));
  // 256 bytes is the modulus length of a 2048-bit key; OpenSSL checks against this new key, not
  // key_.
  EXPECT_EQ(256u, signature.size());
  EXPECT_TRUE(signatureVerifies(key.get(), "SHA1", hash, signature));
  EXPECT_RV(CKR_OK, verify(hash, signature));
}

TEST_F(SigningTest, SessionsSignAtOnceFromSeveralThreads) {
  constexpr int threads = 4, rounds = 25;
  std::vector<CK_SESSION_HANDLE> sessions;
  // Each thread gets its own session on slot 200, so no two threads share an operation.
  for (int t = 0; t < threads; ++t) sessions.push_back(openSession(200));
  std::vector<std::vector<Bytes>> signatures(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Thread t writes only signatures[t], and the outer vector never grows, so the threads need no
    // lock.
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        Bytes signature;
        Bytes hash = digestOf("SHA1", std::to_string(t) + "/" + std::to_string(i));
        // A failed signature is stored empty so that round i stays at index i; an empty signature
        // then fails verification.
        if (sign(CKM_RSA_PKCS, hash, signature, sessions[t]) != CKR_OK) signature.clear();
        signatures[t].push_back(signature);
      }
    });
  }
  // Results are read only after every thread has joined.
  for (auto& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < rounds; ++i) {
      SCOPED_TRACE("thread " + std::to_string(t) + ", signature " + std::to_string(i));
      EXPECT_TRUE(signatureVerifies(key_, "SHA1", digestOf("SHA1", std::to_string(t) + "/" + std::to_string(i)),
                                    signatures[t][i]));
    }
  }
}

}  // namespace
}  // namespace zudtest
