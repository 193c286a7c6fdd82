#include "virtual/init_args.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <unordered_set>

namespace zud {
namespace {

// Every mutex handed out and not destroyed yet: a child process after
// fork() makes them all free again (see virtualMutexesAfterFork).
struct MutexRegistry {
  std::mutex guard;
  std::unordered_set<pthread_mutex_t*> live;
};

MutexRegistry& registry() {
  static MutexRegistry s;
  return s;
}

bool initialise(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
                    pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

}  // namespace

// A module's mutex is a pthread mutex of this process, as the standard
// defines the callbacks: they serialise the threads of one application and
// nothing else, so a module holding one in one process never stalls another
// process. It is error-checking, so that a relock by its holder or an
// unlock by a thread that does not hold it is reported instead of hanging
// or corrupting the lock.
CK_RV virtualCreateMutex(CK_VOID_PTR_PTR ppMutex) {
  if (!ppMutex) return CKR_ARGUMENTS_BAD;
  auto* mutex = new (std::nothrow) pthread_mutex_t;
  if (!mutex) return CKR_HOST_MEMORY;
  if (!initialise(mutex)) {
    delete mutex;
    return CKR_HOST_MEMORY;
  }
  try {
    std::lock_guard<std::mutex> lock(registry().guard);
    registry().live.insert(mutex);
  } catch (...) {
    pthread_mutex_destroy(mutex);
    delete mutex;
    return CKR_HOST_MEMORY;
  }
  *ppMutex = mutex;
  return CKR_OK;
}

CK_RV virtualDestroyMutex(CK_VOID_PTR pMutex) {
  if (!pMutex) return CKR_MUTEX_BAD;
  auto* mutex = static_cast<pthread_mutex_t*>(pMutex);
  std::lock_guard<std::mutex> lock(registry().guard);
  if (!registry().live.count(mutex)) return CKR_MUTEX_BAD;  // not one of ours, or destroyed already
  if (pthread_mutex_destroy(mutex) != 0) return CKR_GENERAL_ERROR;  // still locked
  registry().live.erase(mutex);
  delete mutex;
  return CKR_OK;
}

// A lock that was not taken, or not held when released, is reported: a
// module that went on as if it held the lock would lose its protection.
CK_RV virtualLockMutex(CK_VOID_PTR pMutex) {
  if (!pMutex) return CKR_MUTEX_BAD;
  return pthread_mutex_lock(static_cast<pthread_mutex_t*>(pMutex)) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV virtualUnlockMutex(CK_VOID_PTR pMutex) {
  if (!pMutex) return CKR_MUTEX_BAD;
  return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(pMutex)) == 0 ? CKR_OK : CKR_MUTEX_NOT_LOCKED;
}

CK_C_INITIALIZE_ARGS* virtualInitArgs() {
  static CK_C_INITIALIZE_ARGS args = {virtualCreateMutex,
                                      virtualDestroyMutex,
                                      virtualLockMutex,
                                      virtualUnlockMutex,
                                      CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK,
                                      nullptr};
  return &args;
}

// A thread of the parent may have held any of them at the fork, and will
// never release it in the child. The modules keep their mutexes there (a
// module loaded once is not loaded afresh), so each is made anew in place,
// free; the registry's own lock too.
void virtualMutexesAfterFork() {
  MutexRegistry& all = registry();
  new (&all.guard) std::mutex;
  for (pthread_mutex_t* mutex : all.live) initialise(mutex);
}

}  // namespace zud
