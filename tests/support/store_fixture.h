// A module test with configured token directories under its ZUDP11PATH.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/module_fixture.h"
#include "tests/support/temp_dir.h"

namespace zudtest {

class StoreTest : public ModuleTest {
 protected:
  // Writes zudP11.cfg with one line per (token id, directory) pair.
  void configure(const std::vector<std::pair<std::string, std::string>>& tokens);
  // The directory of a token named `name` under ZUDP11PATH (not created).
  std::string tokenDir(const std::string& name) const { return home_.file(name); }

  // C_Initialize and C_GetSlotList with a buffer; the listed ids.
  std::vector<CK_SLOT_ID> initializeAndList(CK_BBOOL tokenPresent = CK_FALSE);
  CK_SESSION_HANDLE openSession(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
  // An empty token "T" in tokenDir("t"), its "index" written, listed as
  // slot 200 after C_Initialize; the result is a read-write session on it.
  CK_SESSION_HANDLE startOnEmptyToken();
  CK_RV login(CK_SESSION_HANDLE session, const std::string& pin, CK_USER_TYPE user = CKU_USER);
  CK_STATE state(CK_SESSION_HANDLE session);

  // Runs `check` in a child process that has dropped to the unprivileged
  // user nobody (uid and gid 65534); returns what it reports ("" for
  // success). The files the child reads must be readable by that user.
  static std::string asUnprivileged(const std::function<std::string()>& check);
  // asUnprivileged with the token `directory` read-only (and ZUDP11PATH
  // readable) for the child; the directory is writable again afterwards.
  std::string onReadOnlyToken(const std::string& directory, const std::function<std::string()>& check);
  // "" when the unprivileged user can read every path, else why not: a
  // test skips with that reason (a temporary directory below one that
  // other users cannot enter, say).
  static std::string unreadableForUnprivileged(const std::vector<std::string>& paths);
};

// Copies of built libraries in a directory every user can read, for a child
// that drops to the unprivileged user and loads them: the build tree may lie
// below a directory that other users cannot enter.
class ReadableCopies {
 public:
  ReadableCopies();
  // The copy of the file at `path`, made at the first call for it.
  std::string of(const std::string& path) const;

 private:
  TempDir dir_;
};

// The bytes of a blank-padded Cryptoki text field.
std::string field(const unsigned char* bytes, std::size_t size);

}  // namespace zudtest
