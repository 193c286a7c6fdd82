// The store's rename, as the tests of interrupted changes link it: it fails,
// or kills its process, at a chosen rename (counted from 1).
#pragma once

namespace zudtest {

struct RenameFault {
  int count = 0;       // renames so far
  int failAt = 0;      // this rename fails (EIO) without renaming
  int killBefore = 0;  // the process dies (SIGKILL) before this rename
  int killAfter = 0;   // the process dies right after this rename
};

// The fault of this process; reset it before each case.
RenameFault& renameFault();

}  // namespace zudtest
