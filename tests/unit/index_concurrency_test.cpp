// Several processes add entries to one index at the same time, each under
// the token's write lock, as the module's writers do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "module/store/index_file.h"
#include "module/store/token_lock.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

// Adds one entry unless present: lock, open (creating), find, write.
int addEntry(const std::string& directory, const char* mnemonic) {
  IndexFile file;
  std::strcpy(file.directory, directory.c_str());
  if (idxLock(file) != 0) return -2;
  if (idxOpen(file, "data.index", true) != 0) {
    idxUnlock(file);
    return -1;
  }
  int found = 0;
  int rc = idxFindObject(file, mnemonic, found);
  if (rc == 0 && !found) {
    IndexRecord record;
    record.type = objTypeData;
    std::strcpy(record.mnemonic, mnemonic);
    std::string comment = std::string("label=") + mnemonic + ";application=test;";
    record.comment.assign(comment.begin(), comment.end());
    record.comment.push_back(0);
    rc = idxWriteObject(file, record);
  }
  idxClose(file);
  idxUnlock(file);
  return rc;
}

TEST(IndexConcurrency, EveryEntryOfEveryProcessArrivesOnce) {
  constexpr int processes = 6;
  constexpr int perProcess = 25;
  zudtest::TempDir dir;
  std::string directory = dir.path() + "/";
  // The first writer creates the index, racing the others.
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < perProcess; ++i) {
        char mnemonic[16];
        std::snprintf(mnemonic, sizeof mnemonic, "%04x%04x", p, i);
        if (addEntry(directory, mnemonic) != 0) ++failures;
        // Every process also offers an entry that all of them share.
        if (i == perProcess / 2 && addEntry(directory, "5a5a5a5a") != 0) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  IndexFile file;
  std::strcpy(file.directory, directory.c_str());
  ASSERT_EQ(0, idxOpen(file, "data.index", false));
  int header = 0;
  ASSERT_EQ(0, idxReadCount(file, header));
  std::vector<ObjectRecord> records;
  int count = 0;
  ASSERT_EQ(0, idxReadObject(file, records, count));
  idxClose(file);
  const int expected = processes * perProcess + 1;
  EXPECT_EQ(expected, header);
  EXPECT_EQ(expected, count);
  std::map<std::string, int> seen;
  for (const ObjectRecord& r : records) ++seen[r.mnemonic];
  EXPECT_EQ(static_cast<std::size_t>(expected), seen.size());
  for (const auto& entry : seen) EXPECT_EQ(1, entry.second) << entry.first;
  // Nothing but the index (and the token's lock file) is left in the directory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() == tokLockFileName) continue;
    EXPECT_EQ("data.index", entry.path().filename().string());
  }
}

}  // namespace
}  // namespace zud
