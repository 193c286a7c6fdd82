// The token's write lock: held by one writer at a time across threads and
// processes, bounded waits, and no hold for those who may not write.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "module/store/token_lock.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

using Clock = std::chrono::steady_clock;

class TokenLockTest : public ::testing::Test {
 protected:
  std::string directory() const { return dir_.path() + "/"; }
  std::string lockFile() const { return dir_.file(tokLockFileName); }
  zudtest::TempDir dir_;
};

TEST_F(TokenLockTest, RecursiveForItsThreadExclusiveForOthers) {
  ASSERT_EQ(0, tokLock(directory()));
  ASSERT_EQ(0, tokLock(directory()));
  int other = -5;
  std::thread([&] { other = tokLock(directory(), 50); }).join();
  EXPECT_EQ(tokLockTimeout, other);
  EXPECT_EQ(-1, [&] {
    int rc = 0;
    std::thread([&] { rc = tokUnlock(directory()); }).join();
    return rc;
  }()) << "a thread that does not hold it cannot release it";
  EXPECT_EQ(0, tokUnlock(directory()));
  std::thread([&] { other = tokLock(directory(), 50); }).join();
  EXPECT_EQ(tokLockTimeout, other) << "still held once";
  EXPECT_EQ(0, tokUnlock(directory()));
  std::thread([&] {
    other = tokLock(directory(), 50);
    if (other == 0) tokUnlock(directory());
  }).join();
  EXPECT_EQ(0, other);
}

// A writer that holds the lock in another process makes a waiter give up
// after its time, with an error, instead of hanging.
TEST_F(TokenLockTest, WaitForAnotherProcessEndsAfterItsTime) {
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = tokLock(directory());
    char c = rc == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::sleep(30);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, ::read(ready[0], &c, 1));
  ASSERT_EQ('y', c);
  auto start = Clock::now();
  EXPECT_EQ(tokLockTimeout, tokLock(directory(), 300));
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The kernel releases the lock of a writer that dies.
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(0, tokLock(directory(), 2000));
  EXPECT_EQ(0, tokUnlock(directory()));
  ::close(ready[0]);
  ::close(ready[1]);
}

// The lock file lives in the token directory, and only those who may write
// the directory may open it.
TEST_F(TokenLockTest, LockFileFollowsTheDirectorysWriters) {
  struct Case {
    mode_t directoryMode;
    mode_t fileMode;
  } cases[] = {{0755, 0600}, {0775, 0660}, {01777, 0666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directoryMode);
    ::unlink(lockFile().c_str());
    ASSERT_EQ(0, ::chmod(dir_.path().c_str(), c.directoryMode));
    ASSERT_EQ(0, tokLock(directory()));
    ASSERT_EQ(0, tokUnlock(directory()));
    struct stat st {};
    ASSERT_EQ(0, ::stat(lockFile().c_str(), &st));
    EXPECT_EQ(c.fileMode, st.st_mode & 07777);
  }
  ::unlink(lockFile().c_str());
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
  ASSERT_EQ(0, tokLock(directory()));
  ASSERT_EQ(0, tokUnlock(directory()));

  // Another user who may only read the token cannot take its lock, so he
  // cannot stall its writers.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::open(lockFile().c_str(), O_RDONLY);
    bool flocked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::_exit(tokLock(directory(), 100) == tokLockOpenFailed && !flocked ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A name planted where the lock file goes is never followed.
TEST_F(TokenLockTest, RefusesALinkInPlaceOfTheLockFile) {
  zudtest::TempDir elsewhere;
  const std::string target = elsewhere.file("victim");
  zudtest::writeFile(target, "x");
  ASSERT_EQ(0, ::symlink(target.c_str(), lockFile().c_str()));
  EXPECT_EQ(tokLockOpenFailed, tokLock(directory(), 100));
  ::unlink(lockFile().c_str());
  ASSERT_EQ(0, ::link(target.c_str(), lockFile().c_str()));
  EXPECT_EQ(tokLockOpenFailed, tokLock(directory(), 100));
}

}  // namespace
}  // namespace zud
