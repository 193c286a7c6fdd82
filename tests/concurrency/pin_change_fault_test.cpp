// C_SetPIN interrupted at every rename, by an I/O error or by the death of
// its process: afterwards (once the next process has loaded the token) the
// token opens with exactly one of the two PINs, never with a mix.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/ck_names.h"
#include "include/cryptoki.h"
#include "tests/concurrency/fault_fixture.h"
#include "tests/concurrency/rename_fault.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace zudtest {
namespace {

constexpr int keyCount = 5;

class PinChangeFaultTest : public FaultTokenTest {
 protected:
  // A token of keyCount private keys and "tokauth", all under "1234".
  void makeToken() {
    std::filesystem::remove_all(token());
    TokenBuilder t(token());
    t.ensureIndex("index");
    for (int i = 0; i < keyCount; ++i) t.addPrivateKey(testKey(i), "1234", "key " + std::to_string(i));
    writeFile(token() + "/tokauth", encryptedKeyPem(testKey(keyCount), "1234"));
  }

  // As the next process to use the token: the PIN that opens tokauth and
  // every key ("" when neither does), and no file of the change left over.
  std::string tokenPin() {
    CK_SESSION_HANDLE h = start();
    std::string pin;
    for (const char* candidate : {"1234", "5678"}) {
      if (login(h, candidate) == CKR_OK) {
        EXPECT_TRUE(pin.empty()) << "both PINs open the token";
        pin = candidate;
        C_Logout(h);
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(token())) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name[0] != '.' || name == ".zudP11.lock") << name << " is left over";
    }
    C_Finalize(nullptr);
    return pin;
  }
};

// Renames of one change: the journal, then tokauth and every key.
constexpr int renamesPerChange = 1 + 1 + keyCount;

TEST_F(PinChangeFaultTest, FailingRenameAtEachStepLeavesTheOldPin) {
  for (int step = 1; step <= renamesPerChange; ++step) {
    SCOPED_TRACE("rename " + std::to_string(step) + " fails");
    makeToken();
    CK_SESSION_HANDLE h = start();
    ASSERT_EQ(CKR_OK, login(h, "1234"));
    renameFault() = RenameFault{};
    renameFault().failAt = step;
    EXPECT_EQ(CKR_DEVICE_ERROR, setPin(h)) << zud::ckrName(setPin(h));
    renameFault() = RenameFault{};
    C_Finalize(nullptr);
    EXPECT_EQ("1234", tokenPin());
  }
  // Without a fault, the change takes the renames counted above.
  makeToken();
  CK_SESSION_HANDLE h = start();
  ASSERT_EQ(CKR_OK, login(h, "1234"));
  renameFault() = RenameFault{};
  EXPECT_EQ(CKR_OK, setPin(h));
  EXPECT_EQ(renamesPerChange, renameFault().count);
  C_Finalize(nullptr);
  EXPECT_EQ("5678", tokenPin());
}

// A process killed before or after any rename of the change: the next one
// to load the token finds it whole under one PIN.
TEST_F(PinChangeFaultTest, KillAtEachStepLeavesOnePin) {
  for (int step = 1; step <= 2 * renamesPerChange; ++step) {
    const bool before = step <= renamesPerChange;
    const int rename = before ? step : step - renamesPerChange;
    SCOPED_TRACE(std::string(before ? "killed before rename " : "killed after rename ") + std::to_string(rename));
    makeToken();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CK_SESSION_HANDLE h = start();
      if (login(h, "1234") != CKR_OK) ::_exit(3);
      renameFault() = RenameFault{};
      (before ? renameFault().killBefore : renameFault().killAfter) = rename;
      ::_exit(setPin(h) == CKR_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
    const std::string pin = tokenPin();
    EXPECT_TRUE(pin == "1234" || pin == "5678") << "no PIN opens the whole token";
  }
}

}  // namespace
}  // namespace zudtest
