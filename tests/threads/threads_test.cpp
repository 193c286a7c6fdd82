// Many threads calling the module at once: every result must be right, and
// a session closed, or the module finalised, by another thread in the
// middle of an operation must end that operation cleanly.
#include <openssl/rsa.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/threads/thread_fixture.h"

namespace zudtest {
namespace {

using namespace std::chrono_literals;

// Runs `body(t)` on `count` threads and joins them.
template <class Body>
void onThreads(int count, Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

TEST_F(ThreadTest, ManyThreadsSignDigestDecryptAndOpenAndCloseSessionsAtOnce) {
  constexpr int threadCount = 8, rounds = 15;
  std::vector<std::string> failures(threadCount);
  onThreads(threadCount, [&](int t) {
    std::string& failure = failures[t];
    for (int i = 0; i < rounds && failure.empty(); ++i) {
      // Every thread opens its own session each round; the session
      // inherits the login of the fixture's.
      CK_SESSION_HANDLE session = 0;
      CK_RV rv = p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
      if (rv != CKR_OK) {
        failure = "C_OpenSession: " + std::string(zud::ckrName(rv));
        break;
      }
      const std::string message = "message " + std::to_string(t) + "/" + std::to_string(i);
      const Bytes hash = digestOf("SHA1", message);
      Bytes signature, value, decrypted;
      if ((rv = sign(session, digestInfo("SHA1", hash), signature)) != CKR_OK) {
        failure = "C_Sign: " + std::string(zud::ckrName(rv));
      } else if (!valid(hash, signature)) {
        failure = "a signature does not verify";
      } else if ((rv = digest(session, Bytes(message.begin(), message.end()), value)) != CKR_OK) {
        failure = "C_Digest: " + std::string(zud::ckrName(rv));
      } else if (value != hash) {
        failure = "a wrong digest";
      } else if ((rv = decrypt(session, publicEncrypt(key_, value, RSA_PKCS1_PADDING), decrypted)) != CKR_OK) {
        failure = "C_Decrypt: " + std::string(zud::ckrName(rv));
      } else if (decrypted != value) {
        failure = "a wrong decryption";
      }
      if ((rv = p11()->C_CloseSession(session)) != CKR_OK && failure.empty()) {
        failure = "C_CloseSession: " + std::string(zud::ckrName(rv));
      }
    }
  });
  for (int t = 0; t < threadCount; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
}

// One thread keeps an operation going on a session until a call fails;
// another closes that session meanwhile. The operation ends with
// CKR_SESSION_CLOSED (closed while it ran) or CKR_SESSION_HANDLE_INVALID
// (closed between two calls), every result before that is right, and the
// module goes on serving other sessions.
TEST_F(ThreadTest, ASessionClosedByAnotherThreadEndsItsOperationCleanly) {
  const Bytes chunk(1 << 20, 0x5A);
  const Bytes hash = digestOf("SHA1", "closed meanwhile");
  struct Case {
    const char* name;
    std::function<CK_RV(CK_SESSION_HANDLE, std::string&)> step;
  };
  const Case cases[] = {
      {"signing",
       [&](CK_SESSION_HANDLE session, std::string& failure) {
         Bytes signature;
         CK_RV rv = sign(session, digestInfo("SHA1", hash), signature);
         if (rv == CKR_OK && !valid(hash, signature)) failure = "a signature does not verify";
         return rv;
       }},
      {"digesting in parts",
       [&](CK_SESSION_HANDLE session, std::string&) {
         return p11()->C_DigestUpdate(session, const_cast<unsigned char*>(chunk.data()), chunk.size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CK_SESSION_HANDLE session = openSession(200);
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    ASSERT_RV(CKR_OK, p11()->C_DigestInit(session, &sha1));
    std::atomic<int> done{0};
    std::string failure;
    CK_RV last = CKR_OK;
    std::thread worker([&] {
      while ((last = c.step(session, failure)) == CKR_OK && failure.empty()) ++done;
    });
    while (done < 3) std::this_thread::sleep_for(1ms);
    EXPECT_RV(CKR_OK, p11()->C_CloseSession(session));
    worker.join();
    EXPECT_EQ("", failure);
    EXPECT_TRUE(last == CKR_SESSION_CLOSED || last == CKR_SESSION_HANDLE_INVALID) << zud::ckrName(last);
    Bytes signature;
    EXPECT_RV(CKR_OK, sign(session_, digestInfo("SHA1", hash), signature));
    EXPECT_TRUE(valid(hash, signature));
  }
}

// A key-pair generation, long at 3072 bits, does not hold up the
// signatures of other sessions.
TEST_F(ThreadTest, SigningGoesOnWhileAnotherThreadGeneratesAKeyPair) {
  CK_ULONG bits = 3072;
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_VERIFY, &yes, sizeof yes}};
  CK_ATTRIBUTE privateTemplate[] = {{CKA_SIGN, &yes, sizeof yes}};
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  const CK_SESSION_HANDLE generating = openSession(200);
  std::atomic<bool> running{true};
  CK_RV generated = CKR_GENERAL_ERROR;
  std::thread generator([&] {
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generated = p11()->C_GenerateKeyPair(generating, &mechanism, publicTemplate, 2, privateTemplate, 1, &publicKey,
                                         &privateKey);
    running = false;
  });
  const Bytes hash = digestOf("SHA1", "meanwhile");
  int signedMeanwhile = 0;
  while (running && signedMeanwhile < 5) {
    Bytes signature;
    const CK_RV rv = sign(session_, digestInfo("SHA1", hash), signature);
    EXPECT_RV(CKR_OK, rv);
    if (rv != CKR_OK) break;
    if (running) ++signedMeanwhile;
  }
  generator.join();
  EXPECT_RV(CKR_OK, generated);
  EXPECT_EQ(5, signedMeanwhile) << "signing waited for the key generation";
}

// C_Finalize while threads sign: it waits for the signatures in flight
// (which use the keys and the library context it frees); the threads' later
// calls answer that the module is not initialised.
TEST_F(ThreadTest, FinalizeWaitsForTheOperationsInFlight) {
  constexpr int threadCount = 4;
  std::atomic<int> signatures{0};
  std::vector<std::string> failures(threadCount);
  std::vector<CK_SESSION_HANDLE> sessions;
  for (int t = 0; t < threadCount; ++t) sessions.push_back(openSession(200));
  std::thread finalizer([&] {
    while (signatures < 2 * threadCount) std::this_thread::sleep_for(1ms);
    EXPECT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  });
  onThreads(threadCount, [&](int t) {
    const Bytes hash = digestOf("SHA1", "until finalised");
    for (;;) {
      Bytes signature;
      CK_RV rv = sign(sessions[t], digestInfo("SHA1", hash), signature);
      if (rv != CKR_OK) {
        if (rv != CKR_CRYPTOKI_NOT_INITIALIZED && rv != CKR_SESSION_CLOSED) failures[t] = zud::ckrName(rv);
        return;
      }
      if (!valid(hash, signature)) failures[t] = "a signature does not verify";
      ++signatures;
    }
  });
  finalizer.join();
  for (int t = 0; t < threadCount; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
}

}  // namespace
}  // namespace zudtest
