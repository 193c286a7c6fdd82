// zudVP11 in a process made by fork(): the child finds no module, slot or
// session of the parent's until its C_Initialize, which initialises each
// loaded module again, taking CKR_CRYPTOKI_ALREADY_INITIALIZED (a module
// that keeps its state in a child, like the fake) as success.
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/rsa_check.h"
#include "tests/support/token_builder.h"
#include "tests/virtual/virtual_fixture.h"

namespace zudtest {
namespace {

using VirtualForkTest = VirtualTest;

enum ChildResult : int { childOk = 0, parentsStateSeen = 1, initializeFailed = 2, moduleMissing = 3, signingFailed = 4 };

TEST_F(VirtualForkTest, ChildInitialisesEveryLoadedModuleAgain) {
  const std::string token = home_.file("token");
  {
    TokenBuilder builder(token);
    builder.addPrivateKey(testKey(0), "1234", "signer");
    builder.addPublicKey(testKey(0), "signer");
  }
  writeFile(home_.file("zudP11.cfg"), "TOKID=T,TOKPATH=" + token + "\n");
  start({Fakes::recorder, ZUD_MODULE_PATH});
  const std::vector<CK_SLOT_ID> parentSlots = slots();
  ASSERT_EQ(3u, parentSlots.size());  // the fake's two slots and zudP11's
  const CK_SESSION_HANDLE parentSession = openSession(parentSlots[2]);
  const int initializeCalls = fake(Fakes::recorder).initializeCalls;

  const pid_t child = forkChild([&]() -> int {
    CK_SESSION_INFO info;
    CK_ULONG count = 0;
    if (p11()->C_GetSessionInfo(parentSession, &info) != CKR_SESSION_HANDLE_INVALID ||
        p11()->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK || count != 0) {
      return parentsStateSeen;
    }
    if (p11()->C_Initialize(nullptr) != CKR_OK) return initializeFailed;
    // The fake answered CKR_CRYPTOKI_ALREADY_INITIALIZED to the one call.
    if (fake(Fakes::recorder).initializeCalls != initializeCalls + 1) return moduleMissing;
    CK_SLOT_ID list[3];
    count = 3;
    if (p11()->C_GetSlotList(CK_FALSE, list, &count) != CKR_OK || count != 3) return moduleMissing;
    // zudP11 started over in the child: log in and sign there.
    CK_SESSION_HANDLE session = 0;
    std::string pin = "1234";
    CK_OBJECT_HANDLE privateKey = 0, publicKey = 0;
    if (p11()->C_OpenSession(list[2], CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK ||
        p11()->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&pin[0]), pin.size()) != CKR_OK ||
        !findKeyPair(p11(), session, privateKey, publicKey)) {
      return moduleMissing;
    }
    const Bytes hash = digestOf("SHA1", "signed in the child");
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    Bytes signature(512);
    CK_ULONG length = signature.size();
    if (p11()->C_SignInit(session, &mechanism, privateKey) != CKR_OK ||
        p11()->C_Sign(session, const_cast<unsigned char*>(hash.data()), hash.size(), signature.data(), &length) !=
            CKR_OK) {
      return signingFailed;
    }
    signature.resize(length);
    return signatureVerifies(testKey(0), "SHA1", hash, signature) ? childOk : signingFailed;
  });
  EXPECT_EQ(childOk, awaitChild(child, 60));
  CK_SESSION_INFO info;
  EXPECT_RV(CKR_OK, p11()->C_GetSessionInfo(parentSession, &info)) << "the parent keeps its session";
}

// A module keeps the mutexes it made through zudVP11's callbacks in a child
// (it cannot be loaded afresh there). One that a thread of the parent held
// at the fork is free in the child, whose thread could otherwise wait for
// a thread that does not exist there.
TEST_F(VirtualForkTest, AMutexHeldByAParentsThreadAtTheForkIsFreeInTheChild) {
  start({Fakes::recorder});
  const CK_C_INITIALIZE_ARGS args = fake(Fakes::recorder).initArgs;
  ASSERT_TRUE(args.CreateMutex && args.LockMutex && args.UnlockMutex && args.DestroyMutex);
  void* mutex = nullptr;
  ASSERT_RV(CKR_OK, args.CreateMutex(&mutex));
  std::promise<void> locked, forked;
  std::thread holder([&] {
    args.LockMutex(mutex);
    locked.set_value();
    forked.get_future().wait();
    args.UnlockMutex(mutex);
  });
  locked.get_future().wait();
  const pid_t child = forkChild([&]() -> int {
    if (args.LockMutex(mutex) != CKR_OK) return 1;
    return args.UnlockMutex(mutex) == CKR_OK ? childOk : 1;
  });
  EXPECT_EQ(childOk, awaitChild(child, 10)) << "-1: the child waited for the parent's thread";
  forked.set_value();
  holder.join();
  EXPECT_RV(CKR_OK, args.DestroyMutex(mutex));
}

}  // namespace
}  // namespace zudtest
