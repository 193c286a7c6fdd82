// Creations, an import's series of creations, destroys and PIN changes
// killed (SIGKILL) before and after each of their renames. Afterwards, once
// the files are older than the grace period and the next process has written
// the token: the index files and the object files agree (every object file
// is listed, every entry has its file, nothing of ours is left over) and
// every key file opens with exactly the PIN that opens the token.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "include/cryptoki.h"
#include "module/store/key_pem.h"
#include "module/store/token_sweep.h"
#include "tests/concurrency/fault_fixture.h"
#include "tests/concurrency/rename_fault.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace zudtest {
namespace {

namespace fs = std::filesystem;

using Operation = std::function<CK_RV(CK_SESSION_HANDLE)>;

// Whether the key file's PEM decrypts with the PIN (in the module's library
// context, which holds the single DES of the format).
bool opensWith(const std::string& pem, const std::string& pin) {
  auto passphrase = [](char* buffer, int size, int, void* userdata) {
    const std::string& text = *static_cast<const std::string*>(userdata);
    const int n = std::min(size, static_cast<int>(text.size()));
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    return n;
  };
  return zud::pemDecodePrivateKey(pem, passphrase, const_cast<std::string*>(&pin)) != nullptr;
}

class CrashFaultTest : public FaultTokenTest {
 protected:
  // Two listed key pairs with a certificate, a data object, "tokauth", and
  // a key file that no index lists (a creation that died), all under "1234".
  void makeToken() {
    fs::remove_all(token());
    TokenBuilder t(token());
    for (int i = 0; i < 2; ++i) {
      t.addPrivateKey(testKey(i), "1234", "key " + std::to_string(i));
      t.addPublicKey(testKey(i), "key " + std::to_string(i));
    }
    X509Ptr certificate = makeCertificate("Holder", "Issuer", testKey(0), testKey(4));
    t.addCertificate(certificate.get(), "holder");
    t.addData("value", "data");
    t.addPrivateKey(testKey(5), "1234", "orphan", false);
    writeFile(token() + "/tokauth", encryptedKeyPem(testKey(6), "1234"));
  }

  // Runs the operation in a child killed before (or after) rename `step`:
  // true when the child was killed, false when the operation ended first.
  bool killedAt(const Operation& operation, int step, bool before) {
    pid_t pid = ::fork();
    if (pid == 0) {
      CK_SESSION_HANDLE h = start();
      if (login(h, "1234") != CKR_OK) ::_exit(3);
      renameFault() = RenameFault{};
      (before ? renameFault().killBefore : renameFault().killAfter) = step;
      ::_exit(operation(h) == CKR_OK ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the operation failed without a fault";
    return false;
  }

  // Every file of the token as old as a file left long ago.
  void ageFiles() {
    const timespec old[2] = {{std::time(nullptr) - 2 * zud::tokSweepGraceSeconds, 0},
                             {std::time(nullptr) - 2 * zud::tokSweepGraceSeconds, 0}};
    for (const auto& entry : fs::directory_iterator(token())) ::utimensat(AT_FDCWD, entry.path().c_str(), old, 0);
  }

  // The next process: the PIN that opens the token ("" for none), after a
  // write of it.
  std::string nextWriter() {
    const char* const pins[] = {"1234", "5678"};
    pid_t pid = ::fork();
    if (pid == 0) {
      CK_SESSION_HANDLE h = start();
      int opened = 2;
      for (int i : {0, 1}) {
        if (login(h, pins[i]) == CKR_OK) opened = i;
      }
      CK_OBJECT_CLASS data = CKO_DATA;
      std::string value = "next";
      CK_ATTRIBUTE entries[] = {{CKA_CLASS, &data, sizeof data}, {CKA_VALUE, &value[0], value.size()}};
      CK_OBJECT_HANDLE made = 0;
      if (C_CreateObject(h, entries, 2, &made) != CKR_OK) ::_exit(3);
      C_Finalize(nullptr);
      ::_exit(opened);
    }
    int status = 0;
    EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "the next writer could not write";
    const int opened = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    return opened < 2 ? pins[opened] : "";
  }

  // The mnemonics an index lists.
  std::set<std::string> listed(const std::string& index) const {
    std::set<std::string> names;
    if (!fs::exists(token() + "/" + index)) return names;
    const std::string text = readFile(token() + "/" + index);
    for (std::size_t at = text.find("mnemonic="); at != std::string::npos; at = text.find("mnemonic=", at + 1)) {
      names.insert(text.substr(at + 9, 8));
    }
    return names;
  }

  // Index and object files agree, and every key file opens with `pin` only.
  void checkToken(const std::string& pin) {
    ASSERT_FALSE(pin.empty()) << "no PIN opens the token";
    const std::pair<const char*, const char*> kinds[] = {
        {"index", ".d0"}, {"public.key.index", ".pub"}, {"private.key.index", ".key"}, {"data.index", ".dat"}};
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(token())) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name[0] != '.' || name == ".zudP11.lock") << name << " is left over";
      files.insert(name);
    }
    for (const auto& [index, ending] : kinds) {
      const std::set<std::string> names = listed(index);
      for (const std::string& m : names) EXPECT_TRUE(files.count(m + ending)) << m << ending << " is listed, missing";
      for (const std::string& name : files) {
        if (name.size() == 8 + std::string(ending).size() && name.compare(8, std::string::npos, ending) == 0) {
          EXPECT_TRUE(names.count(name.substr(0, 8))) << name << " is on disk, not listed";
        }
      }
    }
    const std::string other = pin == "1234" ? "5678" : "1234";
    // The module's library context decrypts the key files.
    EXPECT_EQ(CKR_OK, C_Initialize(nullptr));
    for (const std::string& name : files) {
      if (name.size() < 4 || (name.compare(name.size() - 4, 4, ".key") != 0 && name != "tokauth")) continue;
      const std::string pem = readFile(token() + "/" + name);
      for (const std::string& candidate : {pin, other}) {
        EXPECT_EQ(candidate == pin, opensWith(pem, candidate)) << name << " with " << candidate;
      }
    }
    C_Finalize(nullptr);
  }

  // The operation killed before and after each of its renames in turn.
  void killAtEveryStep(const char* what, const Operation& operation) {
    for (bool before : {true, false}) {
      for (int step = 1;; ++step) {
        SCOPED_TRACE(std::string(what) + (before ? ": killed before rename " : ": killed after rename ") +
                     std::to_string(step));
        makeToken();
        const bool killed = killedAt(operation, step, before);
        ageFiles();
        checkToken(nextWriter());
        if (!killed || HasFailure()) break;
      }
    }
  }
};

CK_OBJECT_HANDLE onlyObject(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass, const std::string& label) {
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                           {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
  CK_OBJECT_HANDLE found = 0;
  CK_ULONG count = 0;
  C_FindObjectsInit(h, search, 2);
  C_FindObjects(h, &found, 1, &count);
  C_FindObjectsFinal(h);
  return found;
}

TEST_F(CrashFaultTest, CreationKilledAtEachStep) {
  killAtEveryStep("create", [](CK_SESSION_HANDLE h) {
    CK_OBJECT_CLASS data = CKO_DATA;
    std::string value = "created";
    CK_ATTRIBUTE entries[] = {{CKA_CLASS, &data, sizeof data}, {CKA_VALUE, &value[0], value.size()}};
    CK_OBJECT_HANDLE made = 0;
    return C_CreateObject(h, entries, 2, &made);
  });
}

// What an import does: a key pair generated and stored (private key, public
// key, each with its file and entry).
TEST_F(CrashFaultTest, KeyGenerationKilledAtEachStep) {
  killAtEveryStep("generate", [](CK_SESSION_HANDLE h) {
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_TOKEN, &yes, 1}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    return C_GenerateKeyPair(h, &mechanism, publicTemplate, 2, privateTemplate, 1, &publicKey, &privateKey);
  });
}

TEST_F(CrashFaultTest, DestroyKilledAtEachStep) {
  for (CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_DATA}) {
    const std::string label = objectClass == CKO_DATA ? "data" : "key 1";
    killAtEveryStep("destroy", [objectClass, label](CK_SESSION_HANDLE h) {
      return C_DestroyObject(h, onlyObject(h, objectClass, label));
    });
  }
}

TEST_F(CrashFaultTest, PinChangeKilledAtEachStep) {
  killAtEveryStep("PIN change", setPin);
}

// A key file that no index lists but the old PIN opens changes with the
// others: no key file is left that the old PIN opens.
TEST_F(CrashFaultTest, PinChangeLeavesNoKeyUnderTheOldPin) {
  makeToken();
  CK_SESSION_HANDLE h = start();
  ASSERT_EQ(CKR_OK, login(h, "1234"));
  ASSERT_EQ(CKR_OK, setPin(h));
  ASSERT_TRUE(fs::exists(token() + "/" + mnemonicOfKey(testKey(5)) + ".key")) << "young: not swept";
  const std::string pem = readFile(token() + "/" + mnemonicOfKey(testKey(5)) + ".key");
  EXPECT_FALSE(opensWith(pem, "1234"));
  EXPECT_TRUE(opensWith(pem, "5678"));
  C_Finalize(nullptr);
}

}  // namespace
}  // namespace zudtest
