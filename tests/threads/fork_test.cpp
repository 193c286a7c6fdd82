// A process made by fork() while the module is in use: the child never
// waits for a lock the parent held, leaves the parent's log alone, answers
// CKR_CRYPTOKI_NOT_INITIALIZED until its own C_Initialize, and then works
// as a new process.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/threads/thread_fixture.h"

namespace zudtest {
namespace {

using namespace std::chrono_literals;
using ForkTest = ThreadTest;

// What a child reports through its exit code.
enum ChildResult : int {
  childOk = 0,
  firstCallWrong = 1,
  firstCallSlow = 2,
  initializeFailed = 3,
  signingFailed = 4,
};

TEST_F(ForkTest, ChildOfAThreadInsideKeyGenerationStartsUninitialisedAndInitialises) {
  CK_ULONG bits = 4096;  // a long generation: the fork comes while it runs
  CK_BBOOL yes = CK_TRUE;
  std::vector<CK_ATTRIBUTE> publicTemplate = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_VERIFY, &yes, sizeof yes}};
  std::vector<CK_ATTRIBUTE> privateTemplate = {{CKA_SIGN, &yes, sizeof yes}};
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_RV generated = CKR_GENERAL_ERROR;
  std::thread generator([&] {
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generated = p11()->C_GenerateKeyPair(session_, &mechanism, publicTemplate.data(), publicTemplate.size(),
                                         privateTemplate.data(), privateTemplate.size(), &publicKey, &privateKey);
  });
  std::this_thread::sleep_for(100ms);

  const pid_t child = forkChild([&]() -> int {
    const auto start = std::chrono::steady_clock::now();
    CK_INFO info;
    if (p11()->C_GetInfo(&info) != CKR_CRYPTOKI_NOT_INITIALIZED) return firstCallWrong;
    if (std::chrono::steady_clock::now() - start > 2s) return firstCallSlow;
    CK_SESSION_HANDLE parentSession = session_;
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    if (p11()->C_DigestInit(parentSession, &sha1) != CKR_CRYPTOKI_NOT_INITIALIZED) return firstCallWrong;
    if (p11()->C_Initialize(nullptr) != CKR_OK) return initializeFailed;
    CK_SLOT_ID slots[2] = {};
    CK_ULONG count = 2;
    CK_SESSION_HANDLE session = 0;
    if (p11()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count != 2 || slots[0] != 200 ||
        p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK ||
        login(session, pin) != CKR_OK) {
      return initializeFailed;
    }
    // Handles are the child's own now: the stored key is found again.
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    char label[] = "signer";
    CK_ATTRIBUTE query[] = {{CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_LABEL, label, sizeof label - 1}};
    CK_ULONG found = 0;
    if (p11()->C_FindObjectsInit(session, query, 2) != CKR_OK ||
        p11()->C_FindObjects(session, &privateKey_, 1, &found) != CKR_OK || found != 1 ||
        p11()->C_FindObjectsFinal(session) != CKR_OK) {
      return signingFailed;
    }
    const Bytes hash = digestOf("SHA1", "signed in the child");
    Bytes signature;
    if (sign(session, digestInfo("SHA1", hash), signature) != CKR_OK || !valid(hash, signature)) return signingFailed;
    return p11()->C_Finalize(nullptr) == CKR_OK ? childOk : initializeFailed;
  });
  EXPECT_EQ(childOk, awaitChild(child, 60));
  generator.join();
  EXPECT_RV(CKR_OK, generated);
}

TEST_F(ForkTest, ChildLeavesTheParentsLogAloneUntilItInitialises) {
  const std::string before = log();
  ASSERT_NE(std::string::npos, before.find("Running C_Login")) << before;
  const pid_t beforeInitialize = forkChild([&]() -> int {
    CK_INFO info;
    CK_SESSION_HANDLE session = 0;
    if (p11()->C_GetInfo(&info) != CKR_CRYPTOKI_NOT_INITIALIZED) return firstCallWrong;
    if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_CRYPTOKI_NOT_INITIALIZED) {
      return firstCallWrong;
    }
    return p11()->C_Finalize(nullptr) == CKR_CRYPTOKI_NOT_INITIALIZED ? childOk : firstCallWrong;
  });
  EXPECT_EQ(childOk, awaitChild(beforeInitialize, 30));
  EXPECT_EQ(before, log()) << "the child wrote to, or truncated, the parent's log";

  // The child's own C_Initialize starts the log afresh, as a new process does.
  const pid_t initializing = forkChild([&] { return p11()->C_Initialize(nullptr) == CKR_OK ? childOk : initializeFailed; });
  EXPECT_EQ(childOk, awaitChild(initializing, 30));
  EXPECT_EQ(0u, log().rfind("\nRunning C_Initialize ...\n\n", 0)) << log();
}

}  // namespace
}  // namespace zudtest
