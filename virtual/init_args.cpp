#include "virtual/init_args.h"

#include <new>

#include "common/semaphore.h"

namespace zud {

// A module's mutex is a Semaphore record of its own that refers to the
// shared named lock; the record is freed by virtualDestroyMutex.
CK_RV virtualCreateMutex(CK_VOID_PTR_PTR ppMutex) {
  if (!ppMutex) return CKR_ARGUMENTS_BAD;
  Semaphore lock = semCreate("lock");
  if (!lock.handle) return CKR_HOST_MEMORY;
  auto* record = new (std::nothrow) Semaphore(lock);
  if (!record) return CKR_HOST_MEMORY;
  *ppMutex = record;
  return CKR_OK;
}

CK_RV virtualDestroyMutex(CK_VOID_PTR pMutex) {
  if (!pMutex) return CKR_MUTEX_BAD;
  auto* record = static_cast<Semaphore*>(pMutex);
  semClose(*record);
  delete record;
  return CKR_OK;
}

// A lock that was not taken, or not held when released, is reported: a
// module that went on as if it held the lock would lose its protection.
CK_RV virtualLockMutex(CK_VOID_PTR pMutex) {
  if (!pMutex) return CKR_MUTEX_BAD;
  auto* record = static_cast<Semaphore*>(pMutex);
  return semP(record->ownerPid, record->handle, semInfinite) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV virtualUnlockMutex(CK_VOID_PTR pMutex) {
  if (!pMutex) return CKR_MUTEX_BAD;
  auto* record = static_cast<Semaphore*>(pMutex);
  return semV(record->ownerPid, record->handle) == 0 ? CKR_OK : CKR_MUTEX_NOT_LOCKED;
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

}  // namespace zud
