// A token shared by several processes: the test process and children forked
// from it, each of which starts the module afresh as a new process would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {

class SharingTest : public StoreTest {
 protected:
  // Token "T" in tokenDir("t"), laid out by `build`, configured as slot 200
  // and listed in this process.
  void makeToken(const std::function<void(TokenBuilder&)>& build);

  // Runs `work` in a forked child that has started the module afresh
  // (C_Initialize and the slot list); the child's exit code is `work`'s
  // result, 100 when the module would not start.
  pid_t startChild(const std::function<int()>& work);
  // startChild and wait: the exit code, or -signal for a child killed.
  int inChild(const std::function<int()>& work);
  static int waitChild(pid_t pid);

  // Children wait at a gate until the test opens it, so that they act at once.
  void waitAtGate() const;
  void openGate() const;

  CK_RV setPin(CK_SESSION_HANDLE h, const std::string& oldPin, const std::string& newPin);
  // The handles that a search of the session finds for a class.
  std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass);
  // Creates a data object in the session; its handle (0 on failure).
  CK_OBJECT_HANDLE createData(CK_SESSION_HANDLE h, const std::string& value);
  // Generates a key pair (1024 bits) in the session: its result.
  CK_RV generateKeyPair(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE* privateKey = nullptr);
};

// The result of a call as a child's exit code: 0 for CKR_OK, 1 for
// CKR_PIN_INCORRECT, 2 for CKR_USER_NOT_LOGGED_IN, 3 for anything else.
int exitCodeOf(CK_RV rv);

}  // namespace zudtest
