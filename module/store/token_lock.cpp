#include "module/store/token_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "common/trace.h"

namespace zud {
namespace {

using Clock = std::chrono::steady_clock;

// This process's hold on one token's lock.
struct Hold {
  std::thread::id owner;
  unsigned depth = 0;
  int fd = -1;
  pid_t pid = 0;  // the process that took it (a forked child holds nothing)
};

struct Holds {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, Hold> byDirectory;
};

Holds& holds() {
  static Holds h;
  return h;
}

// In a child process after fork() a thread of the parent may have held the
// mutex at the fork: the child takes a new one (its holds are dropped at
// their next use, by process id).
void renewAfterFork() {
  Holds& h = holds();
  new (&h.mutex) std::mutex;
  new (&h.released) std::condition_variable;
}

[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, renewAfterFork);

// The permission bits of the lock file: read and write for each class of
// user that may write the token directory, the creator always.
mode_t lockFileMode(mode_t directoryMode) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if (directoryMode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (directoryMode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// Opens (making it when missing) the lock file of the token for writing.
// A name that is not a plain file of its own (a link, a directory, a file
// with other names) is refused.
int openLockFile(const std::string& directory) {
  int dfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return -1;
  struct stat dst {};
  int fd = -1;
  if (::fstat(dfd, &dst) == 0) {
    fd = ::openat(dfd, tokLockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, lockFileMode(dst.st_mode));  // the umask may have cut the group's bits
    } else if (errno == EEXIST) {
      fd = ::openat(dfd, tokLockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
  }
  int saved = errno;
  ::close(dfd);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
    ::close(fd);
    fd = -1;
    saved = EPERM;
  }
  errno = saved;
  return fd;
}

// Takes the flock, waiting at most until `deadline`.
int acquireFileLock(int fd, Clock::time_point deadline) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return tokLockFailed;
    auto now = Clock::now();
    if (now >= deadline) return tokLockTimeout;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

}  // namespace

int tokLock(const std::string& directory, unsigned long timeoutMilliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  const auto me = std::this_thread::get_id();
  Holds& all = holds();
  std::unique_lock<std::mutex> guard(all.mutex);
  Hold& hold = all.byDirectory[directory];  // map entries stay where they are
  if (hold.depth > 0 && hold.pid != ::getpid()) {
    // Inherited over fork: the parent's thread owns nothing here. The file
    // is closed, never unlocked, which would release the parent's lock.
    if (hold.fd >= 0) ::close(hold.fd);
    hold = Hold{};
  }
  if (hold.depth > 0 && hold.owner == me) {
    ++hold.depth;
    return 0;
  }
  if (!all.released.wait_until(guard, deadline, [&] { return hold.depth == 0; })) {
    trace(1, "\ttokLock %s: another thread holds the lock\n", directory.c_str());
    return tokLockTimeout;
  }
  hold.owner = me;
  hold.depth = 1;
  hold.pid = ::getpid();
  guard.unlock();

  int fd = openLockFile(directory);
  int rc = fd < 0 ? tokLockOpenFailed : acquireFileLock(fd, deadline);
  int saved = errno;
  guard.lock();
  if (rc != 0) {
    if (fd >= 0) ::close(fd);
    hold = Hold{};
    guard.unlock();
    all.released.notify_all();
    trace(1, "\ttokLock %s: result %d, errno %d\n", directory.c_str(), rc, saved);
    return rc;
  }
  hold.fd = fd;
  return 0;
}

int tokUnlock(const std::string& directory) {
  Holds& all = holds();
  std::unique_lock<std::mutex> guard(all.mutex);
  auto it = all.byDirectory.find(directory);
  if (it == all.byDirectory.end() || it->second.depth == 0 || it->second.owner != std::this_thread::get_id() ||
      it->second.pid != ::getpid()) {
    return -1;
  }
  Hold& hold = it->second;
  if (--hold.depth > 0) return 0;
  ::flock(hold.fd, LOCK_UN);
  ::close(hold.fd);
  hold = Hold{};
  guard.unlock();
  all.released.notify_all();
  return 0;
}

}  // namespace zud
