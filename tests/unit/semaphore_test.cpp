/*
 * Tests the lock in common/semaphore.h. semCreate opens it by name, or privately for an empty
 * name. semP takes it with a timeout and semV releases it, both through the record's ownerPid and
 * handle. The tests check that it is recursive for the holding thread and exclusive for other
 * threads and processes. They also check that one name means one lock, that the lock is freed when
 * its holder is killed, and that a symbolic link in place of the lock file is refused.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "common/semaphore.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

// Each test uses names of its own so that runs in parallel do not meet.
std::string uniqueName(const char* what) { return std::string("test-") + what + "-" + std::to_string(::getpid()); }

TEST(Semaphore, RecursiveForTheHolderAndExclusiveForOtherThreads) {
  // The empty name gives a private lock, and the other gives a named one.
  for (const char* name : {"", "recursive"}) {
    SCOPED_TRACE(*name ? "named" : "private");
    std::string full = *name ? uniqueName(name) : "";
    Semaphore s = semCreate(full.c_str());
    ASSERT_NE(nullptr, s.handle);
    ASSERT_EQ(0, semP(s.ownerPid, s.handle, semInfinite));
    // A timeout of 0 still succeeds because the holding thread re-enters, so the lock is now held
    // twice.
    ASSERT_EQ(0, semP(s.ownerPid, s.handle, 0));

    int other = -2;
    // Joining right away makes other valid for the check after it.
    std::thread([&] { other = semP(s.ownerPid, s.handle, 50); }).join();
    EXPECT_EQ(semTimeout, other);

    EXPECT_EQ(0, semV(s.ownerPid, s.handle));
    std::thread([&] { other = semP(s.ownerPid, s.handle, 20); }).join();
    EXPECT_EQ(semTimeout, other) << "still held once";

    EXPECT_EQ(0, semV(s.ownerPid, s.handle));
    // The third release finds no hold left and returns -1.
    EXPECT_EQ(-1, semV(s.ownerPid, s.handle)) << "not held any more";
    // Once fully released, another thread can take and release it.
    std::thread([&] {
      other = semP(s.ownerPid, s.handle, 1000);
      semV(s.ownerPid, s.handle);
    }).join();
    EXPECT_EQ(0, other);
    semClose(s);
  }
}

TEST(Semaphore, SameNameIsSameLockAndBadHandlesFail) {
  std::string name = uniqueName("same");
  Semaphore a = semCreate(name.c_str());
  Semaphore b = semCreate(name.c_str());
  ASSERT_EQ(0, semP(a.ownerPid, a.handle, semInfinite));
  int other = -2;
  std::thread([&] { other = semP(b.ownerPid, b.handle, 30); }).join();
  EXPECT_EQ(semTimeout, other);
  // The release through b succeeds because this thread holds the lock, even though it took it
  // through a.
  EXPECT_EQ(0, semV(b.ownerPid, b.handle)) << "one lock, whatever record names it";
  // A null handle or an ownerPid of 0 makes the call fail with -1 instead of touching the lock.
  EXPECT_EQ(-1, semP(a.ownerPid, nullptr, 0));
  EXPECT_EQ(-1, semV(0, a.handle));
}

// Children that each add to a counter file under the lock: without exclusion
// increments are lost.
TEST(Semaphore, ExcludesOtherProcesses) {
  zudtest::TempDir dir;
  std::string counter = dir.file("counter");
  zudtest::writeFile(counter, "0");
  std::string name = uniqueName("processes");
  // With no lost increment, the file ends at 4 * 200 = 800.
  constexpr int children = 4, rounds = 200;
  for (int c = 0; c < children; ++c) {
    // Each child opens the lock by name after the fork. It exits with 1 or 2 when a lock call
    // fails, and _exit keeps it from running the parent's gtest teardown.
    if (::fork() == 0) {
      Semaphore s = semCreate(name.c_str());
      for (int i = 0; i < rounds; ++i) {
        if (semP(s.ownerPid, s.handle, semInfinite) != 0) ::_exit(1);
        int value = std::stoi(zudtest::readFile(counter));
        zudtest::writeFile(counter, std::to_string(value + 1));
        if (semV(s.ownerPid, s.handle) != 0) ::_exit(2);
      }
      ::_exit(0);
    }
  }
  // Reaps every child and requires each one to exit cleanly with 0.
  for (int c = 0; c < children; ++c) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(std::to_string(children * rounds), zudtest::readFile(counter));
}

TEST(Semaphore, DeadHolderReleasesTheLockAndForkedChildDoesNotInheritIt) {
  std::string name = uniqueName("dead");
  Semaphore s = semCreate(name.c_str());
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  pid_t child = ::fork();
  if (child == 0) {
    // The child reopens its own lock after the fork, takes it and dies holding it.
    if (semP(s.ownerPid, s.handle, 0) != 0) ::_exit(1);
    // The pipe byte tells the parent the lock is taken, so the timeout check below cannot run
    // before the child holds it.
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  EXPECT_EQ(semTimeout, semP(s.ownerPid, s.handle, 50)) << "the child holds it";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // After the child is killed and reaped, the lock must become free within the timeout.
  EXPECT_EQ(0, semP(s.ownerPid, s.handle, 2000));
  EXPECT_EQ(0, semV(s.ownerPid, s.handle));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Semaphore, LockFilesAreNotFollowedThroughLinks) {
  std::string name = uniqueName("link");
  zudtest::TempDir dir;
  std::string target = dir.file("target");
  // The path the test expects semCreate to use for this name's lock file.
  std::string link = semLockDirectory() + "/lock." + name;
  Semaphore probe = semCreate("probe-directory");  // makes sure the directory exists
  ASSERT_NE(nullptr, probe.handle);
  // The link points at a file that does not exist yet, so creating it through the link would show
  // up.
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  Semaphore s = semCreate(name.c_str());
  // semCreate must fail rather than follow the link, and the target must stay absent.
  EXPECT_EQ(nullptr, s.handle);
  EXPECT_FALSE(zudtest::fileExists(target));
  ::unlink(link.c_str());
}

}  // namespace
}  // namespace zud
