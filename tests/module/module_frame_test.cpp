// The module frame as an application sees it: the function list,
// initialisation, finalisation, module information and the trace.
#include <dlfcn.h>
#include <openssl/provider.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/ck_function_names.h"
#include "tests/support/module_fixture.h"

namespace zudtest {
namespace {

using ModuleFrameTest = ModuleTest;

// C_Initialize sets up the object list of each of the 33 slots, one line each.
std::string slotSetUpLines() {
  std::string lines;
  for (int i = 0; i < 33; ++i) lines += "\tobjInitializeMainList\n";
  return lines;
}

TEST_F(ModuleFrameTest, FunctionListHoldsTheExportedEntryPointsInStandardOrder) {
  CK_FUNCTION_LIST_PTR list = nullptr;
  // Resolves the entry point directly from the loaded module instead of going through p11(), so
  // the list can be fetched before any initialisation has taken place.
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(moduleUnderTest().symbol("C_GetFunctionList"));
  ASSERT_RV(CKR_OK, getList(&list));  // before C_Initialize
  EXPECT_EQ(2, list->version.major);
  EXPECT_EQ(0, list->version.minor);
  // For each standard name, the address the module exports must equal the pointer at the same
  // position in the list, so the order of ckFunctionNames has to follow the list layout used by
  // ckFunctionAddress.
  for (std::size_t i = 0; i < zud::ckFunctionCount; ++i) {
    SCOPED_TRACE(zud::ckFunctionNames[i]);
    void* exported = moduleUnderTest().symbol(zud::ckFunctionNames[i]);
    ASSERT_NE(nullptr, exported);
    EXPECT_EQ(exported, zud::ckFunctionAddress(*list, i));
  }
  // C_InitToken and C_InitPIN share one function in the list, which matches the later test where
  // both refuse without writing a trace line.
  EXPECT_EQ(reinterpret_cast<void*>(list->C_InitToken), reinterpret_cast<void*>(list->C_InitPIN));
  EXPECT_RV(CKR_ARGUMENTS_BAD, getList(nullptr));
}

TEST_F(ModuleFrameTest, InitializeWithoutPathCancelsAndWritesNothing) {
  ::unsetenv("ZUDP11PATH");
  EXPECT_RV(CKR_CANCEL, p11()->C_Initialize(nullptr));
  EXPECT_FALSE(fileExists(logPath()));
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GetInfo(nullptr));
}

TEST_F(ModuleFrameTest, SecondInitializeIsRefusedAndRestartsTheLog) {
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  CK_INFO info;
  ASSERT_RV(CKR_OK, p11()->C_GetInfo(&info));
  EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, p11()->C_Initialize(nullptr));
  // Only the refused call appears, because a second C_Initialize starts the log over and drops the
  // lines written by the first call.
  EXPECT_EQ(
      "\nRunning C_Initialize ...\n\n\nC_Initialize returns CKR_CRYPTOKI_ALREADY_INITIALIZED\n\n"
      "\tC_Initialize(NULL) returns CKR_CRYPTOKI_ALREADY_INITIALIZED\n",
      log());
}

TEST_F(ModuleFrameTest, ReservedPointerIsRefusedEvenWhenInitialized) {
  int reserved = 0;
  CK_C_INITIALIZE_ARGS args{};
  args.pReserved = &reserved;
  // The reserved pointer is refused both before and after a successful initialisation, and the
  // refused first attempt leaves the module uninitialised.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Initialize(&args));
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GetInfo(nullptr));
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Initialize(&args));
  // Only the lines of the last refused call remain, since even a refused C_Initialize restarts the
  // log.
  EXPECT_EQ(
      "\nRunning C_Initialize ...\n\n\nC_Initialize: the flags pReserved is not egual NULL_PTRD\n\n"
      "\nreturns CKR_ARGUMENTS_BAD\n\n\tC_Initialize(ptr) returns CKR_ARGUMENTS_BAD\n",
      log());
}

// These callbacks just return CKR_OK, so a case can carry non-null mutex function pointers.
CK_RV CK_CALL_SPEC fakeCreate(CK_VOID_PTR_PTR) { return CKR_OK; }
CK_RV CK_CALL_SPEC fakeMutex(CK_VOID_PTR) { return CKR_OK; }

TEST_F(ModuleFrameTest, InitializeArgumentsAreTracedAndAccepted) {
  struct Case {
    const char* name;
    CK_C_INITIALIZE_ARGS args;
    const char* lines;
  };
  // Each initialiser follows the CK_C_INITIALIZE_ARGS field order (CreateMutex, DestroyMutex,
  // LockMutex, UnlockMutex, flags, pReserved), and the "only CreateMutex" case shows that a
  // partial callback set is still accepted and traces only the last line.
  const Case cases[] = {
      {"OS locking", {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr},
       "\nC_Initialize: the application won't access the library \n\n\nfrom multiple threads simultaneously\n\n"},
      {"callbacks", {fakeCreate, fakeMutex, fakeMutex, fakeMutex, 0, nullptr},
       "\nC_Initialize: the application will access the library \n\n\nfrom multiple threads simultaneously\n\n"},
      {"only CreateMutex", {fakeCreate, nullptr, nullptr, nullptr, 0, nullptr},
       "\nfrom multiple threads simultaneously\n\n"},
      {"no threads",
       {nullptr, nullptr, nullptr, nullptr, CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr},
       "\nC_Initialize: the application threads are not permitted \n\n"
       "\nto use the native OS calls to spawn off new threads\n\n"
       "\nfrom multiple threads simultaneously\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is copied because C_Initialize takes a pointer to a non-const struct.
    CK_C_INITIALIZE_ARGS args = c.args;
    ASSERT_RV(CKR_OK, p11()->C_Initialize(&args));
    // The expected log is the header, then the case lines, then one line per slot, then the return
    // line, and each case starts from a fresh log.
    EXPECT_EQ(std::string("\nRunning C_Initialize ...\n\n") + c.lines + slotSetUpLines() +
                  "\tC_Initialize(ptr) returns CKR_OK\n",
              log());
    // Finalising between cases lets the next C_Initialize succeed instead of returning
    // CKR_CRYPTOKI_ALREADY_INITIALIZED.
    ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  }
}

TEST_F(ModuleFrameTest, GetInfoDescribesTheModule) {
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GetInfo(nullptr));
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetInfo(nullptr));
  CK_INFO info;
  // Filling the struct with 0xAA makes any field the module leaves unwritten fail the checks
  // below.
  std::memset(&info, 0xAA, sizeof info);
  ASSERT_RV(CKR_OK, p11()->C_GetInfo(&info));
  EXPECT_EQ(2, info.cryptokiVersion.major);
  EXPECT_EQ(0, info.cryptokiVersion.minor);
  // The text fields are fixed at 32 bytes, padded with spaces and not null-terminated, so they are
  // compared using an explicit length.
  EXPECT_EQ(std::string("Dorvane S.p.A.                  "),
            std::string(reinterpret_cast<char*>(info.manufacturerID), 32));
  EXPECT_EQ(std::string("Cryptoki on Korvalithane Store  "),
            std::string(reinterpret_cast<char*>(info.libraryDescription), 32));
  EXPECT_EQ(0u, info.flags);
  EXPECT_EQ(2, info.libraryVersion.major);
  EXPECT_EQ(0, info.libraryVersion.minor);
  EXPECT_NE(std::string::npos, log().find("\nRunning C_GetInfo ...\n\n"));
}

TEST_F(ModuleFrameTest, FinalizeChecksItsArgumentBeforeTheState) {
  int reserved = 0;
  // The argument error wins even while uninitialised, which shows the reserved pointer is checked
  // before the state.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Finalize(&reserved));
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_Finalize(nullptr));
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Finalize(&reserved));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GetInfo(nullptr));
  EXPECT_NE(std::string::npos, log().find("\nRunning C_Finalize ...\n\n"));

  // A later C_Initialize starts a new, truncated log.
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  // Only this initialisation's lines are present, which confirms the earlier log was truncated.
  EXPECT_EQ("\nRunning C_Initialize ...\n\n" + slotSetUpLines() + "\tC_Initialize(NULL) returns CKR_OK\n", log());
}

TEST_F(ModuleFrameTest, EntryPointsNotYetOfferedTraceAndRefuse) {
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  CK_BYTE data[4] = {};
  CK_ULONG length = sizeof data;
  // The handle values are arbitrary, since these entry points refuse without looking at them.
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_DigestKey(1, 2));
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_EncryptUpdate(1, data, length, data, &length));
  EXPECT_EQ("\nRunning C_Initialize ...\n\n" + slotSetUpLines() + "\tC_Initialize(NULL) returns CKR_OK\n" +
                "\nRunning C_DigestKey ...\n\n\tC_DigestKey returns CKR_FUNCTION_NOT_SUPPORTED\n"
                "\nRunning C_EncryptUpdate ...\n\n\tC_EncryptUpdate returns CKR_FUNCTION_NOT_SUPPORTED\n",
            log());

  // C_InitToken and C_InitPIN answer without a trace line, in any state.
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_InitToken(200, data, 4, data));
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_InitPIN(1, data, 4));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_InitToken(200, data, 4, data));
  // The search covers the whole log, including the call made after finalising, and finds no line
  // naming C_InitToken.
  EXPECT_EQ(std::string::npos, log().find("C_Init"  "Token"));
}

TEST_F(ModuleFrameTest, HostOpenSslStateIsLeftAlone) {
  // The legacy provider has to be absent at the start for the later checks to mean anything, and
  // the module must neither load it into the default context nor leave it loaded after finalising.
  ASSERT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
}

TEST_F(ModuleFrameTest, ConcurrentCallersSeeAConsistentModule) {
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  ASSERT_RV(CKR_OK, p11()->C_Initialize(&args));
  std::vector<std::thread> threads;
  // There is one counter per thread, and each is written only by its own thread, so none needs
  // locking before the join.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Thread 0 cycles the module through finalise and initialise 300 times while threads 1 to
        // 3 call C_GetInfo.
        if (t == 0) {
          // One thread keeps finalising and initialising the module.
          if (p11()->C_Finalize(nullptr) != CKR_OK || p11()->C_Initialize(&args) != CKR_OK) ++failures[t];
          continue;
        }
        CK_INFO info;
        CK_RV rv = p11()->C_GetInfo(&info);
        // A reader passes when it gets CKR_OK with the expected manufacturer prefix, or
        // CKR_CRYPTOKI_NOT_INITIALIZED while the module is down; any other code or a partly
        // written manufacturer field counts as a failure.
        if (rv == CKR_OK ? std::memcmp(info.manufacturerID, "Dorvane", 7) != 0
                         : rv != CKR_CRYPTOKI_NOT_INITIALIZED) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

}  // namespace
}  // namespace zudtest
