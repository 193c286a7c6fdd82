// Many threads calling the module at once: every result must be right, and
// a session closed, or the module finalised, by another thread in the
// middle of an operation must end that operation cleanly.
#include <fcntl.h>
#include <openssl/rsa.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/token_builder.h"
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
    bool digest;  // a digest is started first (a session runs one operation)
    std::function<CK_RV(CK_SESSION_HANDLE, std::string&)> step;
  };
  const Case cases[] = {
      {"signing", false,
       [&](CK_SESSION_HANDLE session, std::string& failure) {
         Bytes signature;
         CK_RV rv = sign(session, digestInfo("SHA1", hash), signature);
         if (rv == CKR_OK && !valid(hash, signature)) failure = "a signature does not verify";
         return rv;
       }},
      {"digesting in parts", true,
       [&](CK_SESSION_HANDLE session, std::string&) {
         return p11()->C_DigestUpdate(session, const_cast<unsigned char*>(chunk.data()), chunk.size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CK_SESSION_HANDLE session = openSession(200);
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    if (c.digest) {
      ASSERT_RV(CKR_OK, p11()->C_DigestInit(session, &sha1));
    }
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

// Searches walk the token's objects, which every session of the token
// shares, while another session logs the token out (its keys leave the
// list) and in again: each search goes on past the keys that left and
// finds only handles of the token.
TEST_F(ThreadTest, SearchesGoOnWhileAnotherSessionLogsTheTokenOutAndIn) {
  constexpr int threadCount = 4;
  std::atomic<bool> running{true};
  std::vector<std::string> failures(threadCount);
  std::vector<CK_SESSION_HANDLE> sessions;
  for (int t = 0; t < threadCount; ++t) sessions.push_back(openSession(200));
  std::thread logins([&] {
    for (int i = 0; i < 20; ++i) {
      EXPECT_RV(CKR_OK, p11()->C_Logout(session_));
      EXPECT_RV(CKR_OK, login(session_, pin));
    }
    running = false;
  });
  onThreads(threadCount, [&](int t) {
    std::string& failure = failures[t];
    while (running && failure.empty()) {
      CK_RV rv = p11()->C_FindObjectsInit(sessions[t], nullptr, 0);
      CK_OBJECT_HANDLE found = 0;
      CK_ULONG count = 1;
      while (rv == CKR_OK && count == 1) {
        rv = p11()->C_FindObjects(sessions[t], &found, 1, &count);
        if (rv == CKR_OK && count == 1 && found != privateKey_ && found != publicKey_) {
          failure = "a search found the handle " + std::to_string(found);
        }
      }
      if (rv == CKR_OK) rv = p11()->C_FindObjectsFinal(sessions[t]);
      if (rv != CKR_OK) failure = "a search: " + std::string(zud::ckrName(rv));
    }
  });
  logins.join();
  for (int t = 0; t < threadCount; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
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

// The write lock of a token held as a writer in another process holds it:
// an flock on an open file description of its own.
class HeldTokenLock {
 public:
  explicit HeldTokenLock(const std::string& directory)
      : fd_(::open((directory + "/.zudP11.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~HeldTokenLock() { release(); }
  HeldTokenLock(const HeldTokenLock&) = delete;
  HeldTokenLock& operator=(const HeldTokenLock&) = delete;
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

// Tells when a thread opens the lock file of a token: the module then waits
// for the lock.
class LockFileOpened {
 public:
  explicit LockFileOpened(const std::string& directory)
      : fd_(::inotify_init1(IN_CLOEXEC)), watch_(::inotify_add_watch(fd_, directory.c_str(), IN_OPEN)) {}
  ~LockFileOpened() { ::close(fd_); }
  LockFileOpened(const LockFileOpened&) = delete;
  LockFileOpened& operator=(const LockFileOpened&) = delete;
  bool watching() const { return watch_ >= 0; }
  // Blocks until the lock file is opened; false when the watch fails.
  bool await() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) return false;
      for (char* p = buffer; p < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len && std::string(event->name) == ".zudP11.lock") return true;
        p += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_;
  int watch_;
};

// A call that waits for another writer's lock on a token: the first login
// (which makes "tokauth"), a write, a PIN change, a token read or read
// again after a change (which first puts back what a dead writer left).
// Meanwhile the other sessions go on: files are read and keys decrypted
// outside the module lock, and writers wait for the token's lock without
// it. The waiting call still runs when a signature on another session has
// been made, and ends well once the lock is free.
TEST_F(ThreadTest, CallsThatWaitOnTheTokensFilesHoldUpNoOtherSession) {
  struct Case {
    const char* name;
    std::string directory;
    std::function<CK_SESSION_HANDLE()> prepare;  // before the lock is taken
    std::function<void()> whileLocked;           // a change for the call to find
    std::function<CK_RV(CK_SESSION_HANDLE)> call;
  };
  const Case cases[] = {
      {"the first login of an empty token", tokenDir("e"), [&] { return openSession(201); }, [] {},
       [&](CK_SESSION_HANDLE h) { return login(h, "5678"); }},
      {"a token read again after another writer's change", tokenDir("t"), [&] { return openSession(200); },
       [&] {
         // A dead writer's staged file, and an index replaced by rename.
         writeFile(tokenDir("t") + "/.index.zudP11-new", "left behind");
         writeFile(tokenDir("t") + "/index.next", readFile(tokenDir("t") + "/index"));
         std::rename((tokenDir("t") + "/index.next").c_str(), (tokenDir("t") + "/index").c_str());
       },
       [&](CK_SESSION_HANDLE h) {
         CK_RV rv = p11()->C_FindObjectsInit(h, nullptr, 0);
         if (rv == CKR_OK) rv = p11()->C_FindObjectsFinal(h);
         return rv;
       }},
      {"a data object created", tokenDir("t"), [&] { return openSession(200); }, [] {},
       [&](CK_SESSION_HANDLE h) {
         CK_OBJECT_CLASS dataClass = CKO_DATA;
         CK_BBOOL yes = CK_TRUE;
         char value[] = "made while another writer wrote";
         CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                                      {CKA_TOKEN, &yes, sizeof yes},
                                      {CKA_VALUE, value, sizeof value - 1}};
         CK_OBJECT_HANDLE object = 0;
         return p11()->C_CreateObject(h, attributes, 3, &object);
       }},
      {"a PIN change", tokenDir("e"), [&] { return openSession(201); }, [] {},
       [&](CK_SESSION_HANDLE h) {
         CK_UTF8CHAR oldPin[] = "5678", newPin[] = "8765";
         return p11()->C_SetPIN(h, oldPin, 4, newPin, 4);
       }},
      {"the first listing of a token added to the configuration", tokenDir("n"),
       [&] {
         TokenBuilder(tokenDir("n")).ensureIndex("index");
         configure({{"T", tokenDir("t")}, {"E", tokenDir("e")}, {"N", tokenDir("n")}});
         return CK_SESSION_HANDLE{0};
       },
       [&] { writeFile(tokenDir("n") + "/.index.zudP11-new", "left behind"); },
       [&](CK_SESSION_HANDLE) {
         CK_SLOT_ID slots[3];
         CK_ULONG count = 3;
         CK_RV rv = p11()->C_GetSlotList(CK_TRUE, slots, &count);
         return rv == CKR_OK && count != 3 ? CKR_GENERAL_ERROR : rv;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CK_SESSION_HANDLE waiting = c.prepare();
    HeldTokenLock lock(c.directory);
    ASSERT_TRUE(lock.held());
    c.whileLocked();
    LockFileOpened opened(c.directory);
    ASSERT_TRUE(opened.watching());
    std::atomic<bool> done{false};
    CK_RV result = CKR_GENERAL_ERROR;
    std::thread caller([&] {
      result = c.call(waiting);
      done = true;
    });
    ASSERT_TRUE(opened.await());
    const Bytes hash = digestOf("SHA1", "while another waits");
    Bytes signature;
    EXPECT_RV(CKR_OK, sign(session_, digestInfo("SHA1", hash), signature));
    EXPECT_FALSE(done) << "the signature waited for the call";
    lock.release();
    caller.join();
    EXPECT_RV(CKR_OK, result);
    EXPECT_TRUE(valid(hash, signature));
  }
  // The first login set the PIN of the empty token, which then changed.
  CK_SESSION_HANDLE again = openSession(201);
  EXPECT_RV(CKR_PIN_INCORRECT, login(again, "5678"));
  EXPECT_RV(CKR_USER_ALREADY_LOGGED_IN, login(again, "8765"));
}

// One thread creates data objects while others list the token (which is
// read again each time it changed) and log in and out of another: no object
// made here is lost from view by a read that began before it was written,
// and every handle stays valid.
TEST_F(ThreadTest, TokenReadsRacingThisProcesssWritesLoseNoObject) {
  constexpr int readers = 3, objects = 12;
  std::atomic<bool> writing{true};
  std::vector<CK_OBJECT_HANDLE> made;
  std::string writeFailure;
  std::thread writer([&] {
    CK_SESSION_HANDLE h = 0;
    if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) {
      writeFailure = "C_OpenSession";
    }
    for (int i = 0; i < objects && writeFailure.empty(); ++i) {
      CK_OBJECT_CLASS dataClass = CKO_DATA;
      CK_BBOOL yes = CK_TRUE;
      std::string label = "made " + std::to_string(i);
      CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                                   {CKA_TOKEN, &yes, sizeof yes},
                                   {CKA_LABEL, &label[0], label.size()},
                                   {CKA_VALUE, &label[0], label.size()}};
      CK_OBJECT_HANDLE object = 0;
      const CK_RV rv = p11()->C_CreateObject(h, attributes, 4, &object);
      if (rv != CKR_OK) writeFailure = "C_CreateObject: " + std::string(zud::ckrName(rv));
      made.push_back(object);
    }
    writing = false;
  });
  std::vector<std::string> failures(readers);
  onThreads(readers, [&](int t) {
    const CK_SLOT_ID slot = t == 0 ? 201 : 200;
    while (writing && failures[t].empty()) {
      CK_SESSION_HANDLE h = 0;
      CK_RV rv = p11()->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h);
      if (rv == CKR_OK) rv = p11()->C_FindObjectsInit(h, nullptr, 0);
      CK_OBJECT_HANDLE found[64];
      CK_ULONG count = 0;
      if (rv == CKR_OK) rv = p11()->C_FindObjects(h, found, 64, &count);
      if (rv == CKR_OK) rv = p11()->C_FindObjectsFinal(h);
      if (rv == CKR_OK && slot == 201) {
        rv = login(h, "5678");
        if (rv == CKR_OK) rv = p11()->C_Logout(h);
      }
      if (rv != CKR_OK) failures[t] = zud::ckrName(rv);
      p11()->C_CloseSession(h);
    }
  });
  writer.join();
  ASSERT_EQ("", writeFailure);
  for (int t = 0; t < readers; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
  const CK_SESSION_HANDLE h = openSession(200);
  for (CK_OBJECT_HANDLE object : made) {
    CK_OBJECT_CLASS objectClass = 0;
    CK_ATTRIBUTE attribute{CKA_CLASS, &objectClass, sizeof objectClass};
    EXPECT_RV(CKR_OK, p11()->C_GetAttributeValue(h, object, &attribute, 1)) << "object " << object;
  }
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_ATTRIBUTE match{CKA_CLASS, &dataClass, sizeof dataClass};
  CK_OBJECT_HANDLE found[64];
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(h, &match, 1));
  ASSERT_RV(CKR_OK, p11()->C_FindObjects(h, found, 64, &count));
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));
  EXPECT_EQ(static_cast<CK_ULONG>(objects), count);
}

}  // namespace
}  // namespace zudtest
