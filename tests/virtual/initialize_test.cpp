// zudVP11's configuration, C_Initialize, C_Finalize, C_GetInfo and
// C_GetFunctionList, seen through its function list.
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/ck_function_names.h"
#include "tests/support/child_process.h"
#include "tests/virtual/virtual_fixture.h"

namespace zudtest {
namespace {

using VirtualInitializeTest = VirtualTest;

TEST_F(VirtualInitializeTest, InfoAndFunctionListWorkBeforeInitialize) {
  CK_INFO info;
  // Filling with 0xAA shows that `C_GetInfo` writes every field it is checked on, padding
  // included.
  std::memset(&info, 0xAA, sizeof info);
  ASSERT_RV(CKR_OK, p11()->C_GetInfo(&info));
  EXPECT_EQ(2, info.cryptokiVersion.major);
  EXPECT_EQ(0, info.cryptokiVersion.minor);
  // The text fields are blank-padded to 32 bytes with no terminating NUL.
  EXPECT_EQ("Dorvane S.p.A." + std::string(18, ' '), std::string(reinterpret_cast<char*>(info.manufacturerID), 32));
  EXPECT_EQ("Durozod Irudazur" + std::string(16, ' '),
            std::string(reinterpret_cast<char*>(info.libraryDescription), 32));
  EXPECT_EQ(0u, info.flags);
  EXPECT_EQ(2, info.libraryVersion.major);
  EXPECT_EQ(0, info.libraryVersion.minor);
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetInfo(nullptr));

  auto getList = reinterpret_cast<CK_C_GetFunctionList>(virtualModule().symbol("C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  ASSERT_RV(CKR_OK, getList(&list));
  EXPECT_EQ(2, list->version.major);
  EXPECT_EQ(0, list->version.minor);
  for (std::size_t i = 0; i < zud::ckFunctionCount; ++i) {
    SCOPED_TRACE(zud::ckFunctionNames[i]);
    void* exported = virtualModule().symbol(zud::ckFunctionNames[i]);
    ASSERT_NE(nullptr, exported);
    // Each entry of the function list must be the very function the library exports under that
    // name.
    EXPECT_EQ(exported, zud::ckFunctionAddress(*list, i));
  }
  EXPECT_RV(CKR_ARGUMENTS_BAD, getList(nullptr));
}

TEST_F(VirtualInitializeTest, WithoutPathInitializeFailsAndWritesNoLog) {
  ::unsetenv("ZUDP11PATH");
  ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);  // holds no zudP11 directory
  // With no `ZUDP11PATH` and no zudP11 directory under `XDG_CONFIG_HOME`, no configuration can be
  // found.
  EXPECT_RV(CKR_FUNCTION_FAILED, p11()->C_Initialize(nullptr));
  ::unsetenv("XDG_CONFIG_HOME");
  // No log file is created when initialising fails this way.
  EXPECT_FALSE(fileExists(home_.file("zudVirtualP11.log")));
}

// Without zudVirtualP11.cfg the zudP11 built beside zudVP11 is served (here
// with no zudP11.cfg, so without tokens); an empty file names no module.
TEST_F(VirtualInitializeTest, MissingOrEmptyConfigurationGivesNoSlots) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty file" : "no file");
    // The first round writes no file; the second writes an empty one.
    if (present) writeConfig("");
    ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
    EXPECT_TRUE(slots().empty());
    const std::string text = logAfterFinalize();
    // Only when the file is missing does the log say it serves the zudP11 built beside it.
    EXPECT_EQ(!present, text.find("not found, serving ") != std::string::npos) << text;
    EXPECT_EQ(!present, text.find("libzudP11.so module") != std::string::npos) << text;
  }
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST_F(VirtualInitializeTest, ConfigurationLinesAreReadAsWritten) {
  const std::string recorder = Fakes::recorder;
  struct Case {
    const char* name;
    std::string content;
    std::size_t slots;
    const char* logged;  // a line the log must hold, or ""
  };
  // Each working recorder entry adds two slots. "only 32 entries" expects 0 slots because the
  // recorder entry comes 33rd and is not read.
  const Case cases[] = {
      {"usual line", "P11ID=a,P11DLL=" + recorder + "\n", 2, ""},
      {"keys reversed", "P11DLL=" + recorder + ",P11ID=a\n", 2, ""},
      {"blanks before the =", "P11ID=a,P11DLL  =" + recorder + "\n", 2, ""},
      {"CR LF line end", "P11ID=a,P11DLL=" + recorder + "\r\n", 2, ""},
      {"blank and comment lines take no entry",
       "# modules\nP11ID=a,P11DLL=" + recorder + "\n\n  # off: P11ID=c\nP11ID=b,P11DLL=" + recorder + "\n", 4, ""},
      {"blanks around keys and values", " P11ID = a , P11DLL = " + recorder + " \n", 2, ""},
      {"a line without a library is logged and skipped", "P11ID=a\nP11ID=b,P11DLL=" + recorder + "\n", 2,
       "line 1 cannot be read (no P11DLL=), skipped\n"},
      {"same id twice: the later path", "P11ID=a,P11DLL=/nowhere/none.so\nP11ID=a,P11DLL=" + recorder + "\n", 4, ""},
      {"no such library", "P11ID=a,P11DLL=/nowhere/none.so\n", 0,
       "C_Initialize: loading /nowhere/none.so fails, skip it\n"},
      {"over-long path is refused, not cut", "P11ID=a,P11DLL=" + recorder + std::string(300, 'x') + "\n", 0,
       "line 1 cannot be read (a value longer than 255 characters), skipped\n"},
      {"only 32 entries are read",
       repeated("P11ID=n,P11DLL=/nowhere/none.so\n", 32) + "P11ID=a,P11DLL=" + recorder + "\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.content);
    ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
    EXPECT_EQ(c.slots, slots().size());
    const std::string text = logAfterFinalize();
    // An empty `logged` always matches, since `find("")` returns 0.
    EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
  }
}

TEST_F(VirtualInitializeTest, ModulesGetTheLockingArgumentsAndWorkingCallbacks) {
  start({Fakes::recorder});
  const FakeState& state = fake(Fakes::recorder);
  EXPECT_TRUE(state.initArgsGiven);
  // Modules are told that they may not create threads and may use OS locking.
  EXPECT_EQ(CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK, state.initFlags);
  EXPECT_RV(CKR_OK, state.mutexResults[0]);                // create
  EXPECT_RV(CKR_OK, state.mutexResults[1]);                // lock
  EXPECT_RV(CKR_OK, state.mutexResults[2]);                // unlock
  EXPECT_RV(CKR_MUTEX_NOT_LOCKED, state.mutexResults[3]);  // unlock again: reported, not hidden
  EXPECT_RV(CKR_OK, state.mutexResults[4]);                // destroy
  // The recorder ran the callback mutex sequence during its own C_Initialize and kept each result.
  EXPECT_NE(std::string::npos, logAfterFinalize().find("C_Initialize: initializing completed with success\n"));
}

// The callbacks' mutexes serialise the threads of one process: a module
// that holds one in another process does not stall this one.
TEST_F(VirtualInitializeTest, CallbackMutexesAreNotSharedBetweenProcesses) {
  // Only the configuration is written; each forked process runs `C_Initialize` itself.
  configure({Fakes::recorder});
  // Each process initialises zudVP11, takes a mutex through the callbacks
  // its fake module was given, and tells when it holds it.
  auto lockOne = [this]() -> CK_RV {
    if (p11()->C_Initialize(nullptr) != CKR_OK) return CKR_GENERAL_ERROR;
    const CK_C_INITIALIZE_ARGS& args = fake(Fakes::recorder).initArgs;
    void* mutex = nullptr;
    if (!args.CreateMutex || args.CreateMutex(&mutex) != CKR_OK) return CKR_GENERAL_ERROR;
    return args.LockMutex(mutex);
  };
  int ready[2];
  // The pipe lets the holder signal the parent once it holds its mutex.
  ASSERT_EQ(0, ::pipe(ready));
  const pid_t holder = forkChild([&] {
    if (lockOne() != CKR_OK || ::write(ready[1], "x", 1) != 1) return 1;
    ::pause();  // holds the mutex until killed
    return 0;
  });
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its write end, so if the holder dies before writing, `read` returns 0
  // instead of blocking.
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  EXPECT_TRUE(held) << "the first process could not take its mutex";
  const pid_t other = forkChild([&] { return lockOne() == CKR_OK ? 0 : 1; });
  // If the callback mutexes were shared between processes, this lock would wait on the holder
  // until the 10-second limit.
  EXPECT_EQ(0, awaitChild(other, 10)) << "the second process did not get its own mutex at once";
  // Killing the holder ends the `pause` that keeps its mutex held.
  killChild(holder);
}

TEST_F(VirtualInitializeTest, ModulesAreAcceptedOrDroppedByHowTheyInitialize) {
  struct Case {
    const char* name;
    const char* path;
    std::size_t slots;
    const char* logged;
  };
  // A module that refuses the locking arguments still serves its two slots, though the log shows
  // that attempt failing with rc = 10. A module reporting Cryptoki 3.0 initialises but serves no
  // slots.
  const Case cases[] = {
      {"refuses the locking arguments", Fakes::refusesLocking, 2, "C_Initialize: initializing fails with rc = 10\n"},
      {"reports Cryptoki 2.0", Fakes::v20, 2, "C_Initialize: initializing completed with success\n"},
      {"reports Cryptoki 3.0", Fakes::v30, 0, "C_Initialize: initializing completed with success\n"},
      {"exports but no C_GetFunctionList", Fakes::exportsOnly, 2, "C_Initialize: Now we initialize the module\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({c.path});
    EXPECT_EQ(c.slots, slots().size());
    const std::string text = logAfterFinalize();
    EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
  }
}

// A module without C_Initialize cannot be used: it is skipped like one that
// cannot be loaded, and the modules after it are used.
TEST_F(VirtualInitializeTest, AModuleWithoutInitializeIsSkipped) {
  configure({Fakes::recorder, Fakes::noInitialize, Fakes::v20});
  EXPECT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  // The v20 fake after the skipped module is still initialised, exactly once.
  EXPECT_EQ(1, fake(Fakes::v20).initializeCalls);
  EXPECT_EQ(4u, slots().size());  // the recorder's and v20's
  const std::string text = logAfterFinalize();
  EXPECT_NE(std::string::npos, text.find(std::string(Fakes::noInitialize) + " has no C_Initialize, skip it\n"))
      << text;
}

TEST_F(VirtualInitializeTest, FinalizeHandsItsArgumentToEveryModule) {
  start({Fakes::recorder, Fakes::v20});
  const FakeState& recorder = fake(Fakes::recorder);
  const FakeState& v20 = fake(Fakes::v20);
  const std::vector<CK_SLOT_ID> listed = slots();
  ASSERT_EQ(4u, listed.size());
  int reserved = 0;
  EXPECT_RV(CKR_OK, p11()->C_Finalize(&reserved));
  // The same pointer, not a copy, is handed to each module.
  EXPECT_EQ(&reserved, recorder.finalizeArgument);
  EXPECT_EQ(&reserved, v20.finalizeArgument);
  CK_SLOT_INFO info;
  // Slot ids listed before `C_Finalize` no longer resolve.
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetSlotInfo(listed[0], &info));
}

TEST_F(VirtualInitializeTest, SecondInitializeRestartsTheLogAndForgetsSessions) {
  start({Fakes::recorder});
  const CK_SESSION_HANDLE session = openSession(slots()[0]);
  // A second `C_Initialize` is called without a `C_Finalize` in between.
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  CK_SESSION_INFO info;
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetSessionInfo(session, &info));
  EXPECT_EQ(2u, slots().size());  // the module is still there, initialised
  const std::string text = logAfterFinalize();
  // The restarted log begins with the C_Initialize marker, so nothing written before it remains.
  EXPECT_EQ(0u, text.find("\nC_Initialize: ....\n"));
  EXPECT_EQ(std::string::npos, text.find("C_OpenSession"));
}

}  // namespace
}  // namespace zudtest
