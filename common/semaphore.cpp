#include "common/semaphore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "common/trace.h"

namespace zud {

// One lock as this process sees it. `owner` and `depth` give the recursive
// in-process ownership; `fd` carries the flock of a named lock.
struct SemLock {
  std::string name;  // empty for a private lock
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  unsigned depth = 0;
  int fd = -1;
  pid_t fdPid = 0;  // the process that opened fd (a forked child reopens it)
};

namespace {

constexpr const char* lockDirectory = "/tmp/.zudP11-locks";

// Named locks by name; kept while the library is loaded. Unloading the
// library (or the end of the process) closes their lock files, so a module
// that an application loads and unloads leaves nothing behind.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
struct Registry {
  std::map<std::string, std::unique_ptr<SemLock>> locks;
  ~Registry() {
    for (auto& entry : locks) {
      if (entry.second && entry.second->fd >= 0) ::close(entry.second->fd);
    }
  }
};
std::map<std::string, std::unique_ptr<SemLock>>& registry() {
  static Registry r;
  return r.locks;
}

// A file name for a lock name: safe characters stay, others become %XX.
std::string lockFileName(const std::string& name) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "lock.";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 200) {
    // Keep long names unique without exceeding the file-name limit.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
    char tail[17];
    for (int i = 15; i >= 0; --i, h >>= 4) tail[i] = hex[h & 15];
    tail[16] = 0;
    out = out.substr(0, 180) + "#" + tail;
  }
  return out;
}

// Opens the shared lock directory, creating it world-writable and sticky (as
// /tmp is) when missing. A directory that someone else could have planted
// (a symbolic link, or not owned by root or by us, or writable by all without
// the sticky bit) is refused.
int openLockDirectory() {
  if (::mkdir(lockDirectory, 01777) == 0) {
    ::chmod(lockDirectory, 01777);  // the umask may have cut the bits
  } else if (errno != EEXIST) {
    return -1;
  }
  int dfd = ::open(lockDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return -1;
  struct stat st {};
  bool trusted = ::fstat(dfd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
                 (!(st.st_mode & S_IWOTH) || (st.st_mode & S_ISVTX));
  if (!trusted) {
    ::close(dfd);
    errno = EPERM;
    return -1;
  }
  return dfd;
}

// Opens the lock file of a name. Read access is enough for flock, so a lock
// file made by one user serves every other user too.
int openLockFile(const std::string& name) {
  int dfd = openLockDirectory();
  if (dfd < 0) return -1;
  std::string file = lockFileName(name);
  int fd = ::openat(dfd, file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  int saved = errno;
  ::close(dfd);
  errno = saved;
  return fd;
}

// After a fork the child shares the parent's open file description, and with
// it the parent's flock; it needs a file of its own, and no thread of the
// parent owns anything in the child.
bool refreshAfterFork(SemLock& lock) {
  if (lock.name.empty() || lock.fdPid == ::getpid()) return true;
  if (lock.fd >= 0) ::close(lock.fd);
  lock.owner = std::thread::id();
  lock.depth = 0;
  lock.fd = openLockFile(lock.name);
  lock.fdPid = ::getpid();
  return lock.fd >= 0;
}

// In a child process after fork() the in-process side of every named lock
// is made anew: a thread of the parent may have held a lock's mutex, or
// owned the lock, at the fork, and that thread does not exist in the child.
// The child's lock files are reopened at their next use (refreshAfterFork).
void forgetOwnersAfterFork() {
  new (&registryMutex()) std::mutex;
  for (auto& entry : registry()) {
    SemLock& lock = *entry.second;
    new (&lock.mutex) std::mutex;
    new (&lock.released) std::condition_variable;
    lock.owner = std::thread::id();
    lock.depth = 0;
  }
}

[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, forgetOwnersAfterFork);

using Clock = std::chrono::steady_clock;

// Takes the flock, waiting at most until `deadline` (or forever).
int acquireFileLock(int fd, bool forever, Clock::time_point deadline) {
  if (forever) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return -1;
    }
    return 0;
  }
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    auto now = Clock::now();
    if (now >= deadline) return semTimeout;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

}  // namespace

std::string semLockDirectory() { return lockDirectory; }

Semaphore semCreate(const char* name) {
  Semaphore result;
  result.ownerPid = static_cast<std::uint32_t>(::getpid());
  if (!name || !*name) {
    result.handle = new SemLock();
    return result;
  }
  std::lock_guard<std::mutex> guard(registryMutex());
  auto& slot = registry()[name];
  if (!slot) {
    int fd = openLockFile(name);
    if (fd < 0) {
      trace(1, "CreateMutex, rc=%ld\n", static_cast<long>(errno));
      registry().erase(name);
      return result;
    }
    slot = std::make_unique<SemLock>();
    slot->name = name;
    slot->fd = fd;
    slot->fdPid = ::getpid();
  }
  result.handle = slot.get();
  return result;
}

int semP(std::uint32_t ownerPid, SemLock* handle, unsigned long timeoutMilliseconds) {
  if (!handle || ownerPid == 0) {
    trace(1, "P: WaitForSingleObject, rc=%ld, sem=%p\n", static_cast<long>(EINVAL), static_cast<void*>(handle));
    return -1;
  }
  SemLock& lock = *handle;
  const bool forever = timeoutMilliseconds == semInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMilliseconds);
  const auto me = std::this_thread::get_id();

  std::unique_lock<std::mutex> guard(lock.mutex);
  if (!refreshAfterFork(lock)) {
    trace(1, "P: WaitForSingleObject, rc=%ld, sem=%p\n", static_cast<long>(errno), static_cast<void*>(handle));
    return -1;
  }
  if (lock.depth > 0 && lock.owner == me) {
    ++lock.depth;
    return 0;
  }
  auto isFree = [&] { return lock.depth == 0; };
  if (forever) {
    lock.released.wait(guard, isFree);
  } else if (!lock.released.wait_until(guard, deadline, isFree)) {
    return semTimeout;
  }
  // This thread owns the lock within the process; now take it from the others.
  lock.owner = me;
  lock.depth = 1;
  if (lock.name.empty()) return 0;
  const int fd = lock.fd;
  guard.unlock();

  int rc = acquireFileLock(fd, forever, deadline);
  if (rc == 0) return 0;
  int saved = errno;
  guard.lock();
  lock.owner = std::thread::id();
  lock.depth = 0;
  guard.unlock();
  lock.released.notify_one();
  if (rc != semTimeout) {
    trace(1, "P: WaitForSingleObject, rc=%ld, sem=%p\n", static_cast<long>(saved), static_cast<void*>(handle));
  }
  return rc;
}

int semV(std::uint32_t ownerPid, SemLock* handle) {
  if (!handle || ownerPid == 0) {
    trace(1, "V: ReleaseMutex, rc=%ld, sem=%p\n", static_cast<long>(EINVAL), static_cast<void*>(handle));
    return -1;
  }
  SemLock& lock = *handle;
  std::unique_lock<std::mutex> guard(lock.mutex);
  refreshAfterFork(lock);
  if (lock.depth == 0 || lock.owner != std::this_thread::get_id()) {
    trace(1, "V: ReleaseMutex, rc=%ld, sem=%p\n", static_cast<long>(EPERM), static_cast<void*>(handle));
    return -1;
  }
  if (--lock.depth > 0) return 0;
  if (!lock.name.empty()) ::flock(lock.fd, LOCK_UN);
  lock.owner = std::thread::id();
  guard.unlock();
  lock.released.notify_one();
  return 0;
}

void semClose(Semaphore& semaphore) {
  if (semaphore.handle && semaphore.handle->name.empty()) delete semaphore.handle;
  semaphore.handle = nullptr;
}

}  // namespace zud
