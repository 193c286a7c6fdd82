// The write lock of one token directory.
//
// Every change of a token (an index, an object file with its entry, the
// PIN) happens under the token's write lock; readers take none, since every
// file of the token is replaced by rename and so is always whole. Between
// processes the lock is an flock(2) on the file ".zudP11.lock" inside the
// token directory. The file is opened for writing, and made with the write
// permissions the directory grants, so only those who may change the token
// can open it at all: a user who may only read a token cannot stall its
// writers, and no other user's directory is involved. Within a process the
// lock is recursive for the thread that holds it (flock does not tell the
// threads of one process apart). A wait ends after a bounded time.
#pragma once

#include <string>
#include <utility>

namespace zud {

constexpr const char* tokLockFileName = ".zudP11.lock";

// How long a writer waits for another writer of the token.
constexpr unsigned long tokLockWaitMilliseconds = 10000;

// Results of tokLock: 0 when taken; -1 when the lock file cannot be opened
// or made (a token we may not write); -2 when flock fails otherwise; 258
// when the wait timed out.
constexpr int tokLockOpenFailed = -1;
constexpr int tokLockFailed = -2;
constexpr int tokLockTimeout = 258;

// Takes the write lock of the token `directory` (ending with "/").
int tokLock(const std::string& directory, unsigned long timeoutMilliseconds = tokLockWaitMilliseconds);

// Releases one level of the caller's hold: 0, or -1 when it holds none.
int tokUnlock(const std::string& directory);

// The lock held for a scope.
class TokenWriteLock {
 public:
  explicit TokenWriteLock(std::string directory, unsigned long timeoutMilliseconds = tokLockWaitMilliseconds)
      : directory_(std::move(directory)), result_(tokLock(directory_, timeoutMilliseconds)) {}
  ~TokenWriteLock() {
    if (result_ == 0) tokUnlock(directory_);
  }
  TokenWriteLock(const TokenWriteLock&) = delete;
  TokenWriteLock& operator=(const TokenWriteLock&) = delete;

  // 0 when held, else tokLock's result.
  int result() const { return result_; }
  bool held() const { return result_ == 0; }

 private:
  std::string directory_;
  int result_;
};

}  // namespace zud
