// The module's writers wait for another writer of the token for a bounded
// time, and nothing outside the token can hold them up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "tests/concurrency/sharing_fixture.h"

namespace zudtest {
namespace {

using TokenLockModuleTest = SharingTest;

// Another process that holds the token's write lock and never lets go holds
// up no reader, and makes a creation fail after a while, with an error,
// instead of hanging; once it is gone, creating works again. A lock file that any user could take in a
// shared directory holds nothing up.
TEST_F(TokenLockModuleTest, WriterWaitsForABoundedTime) {
  makeToken([](TokenBuilder&) {});
  CK_SESSION_HANDLE h = openSession(200);
  // What the module once locked, opened by anyone: it plays no part now.
  ::mkdir("/tmp/.zudP11-locks", 01777);
  int shared = ::open("/tmp/.zudP11-locks/lock.data.index", O_RDONLY | O_CREAT, 0644);
  if (shared >= 0) ::flock(shared, LOCK_EX);
  EXPECT_NE(0u, createData(h, "first"));

  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = ::open((tokenDir("t") + "/.zudP11.lock").c_str(), O_RDWR);
    char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, ::read(ready[0], &c, 1));
  ASSERT_EQ('y', c);
  // Readers take no lock: a new process loads and searches the token at once.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, inChild([this] {
    CK_SESSION_HANDLE r = 0;
    if (p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &r) != CKR_OK) return 90;
    return static_cast<int>(find(r, CKO_DATA).size());
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, createData(h, "second")) << "the creation fails";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ::kill(holder, SIGKILL);
  waitChild(holder);
  EXPECT_NE(0u, createData(h, "second"));
  EXPECT_EQ(2u, find(h, CKO_DATA).size());
  if (shared >= 0) ::close(shared);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace zudtest
