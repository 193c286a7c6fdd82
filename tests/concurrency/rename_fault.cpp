/*
 * Defines zud::fileRename for the tests of interrupted changes: each call bumps the per-process
 * count, and at the chosen count it fails with EIO without renaming or kills the process by
 * SIGKILL before or after the real rename.
 */
#include "tests/concurrency/rename_fault.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "module/store/store_file.h"

namespace zudtest {

RenameFault& renameFault() {
  static RenameFault fault;
  return fault;
}

}  // namespace zudtest

namespace zud {

int fileRename(const std::string& from, const std::string& to) {
  zudtest::RenameFault& fault = zudtest::renameFault();
  const int n = ++fault.count;
  if (n == fault.failAt) {
    errno = EIO;
    return -1;
  }
  if (n == fault.killBefore) ::kill(::getpid(), SIGKILL);
  int rc = std::rename(from.c_str(), to.c_str());
  if (n == fault.killAfter) ::kill(::getpid(), SIGKILL);
  return rc;
}

}  // namespace zud
