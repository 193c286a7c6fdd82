// The locking arguments that zudVP11 hands to every module's C_Initialize.
//
// Every mutex a module creates through them is a new mutex of this process,
// for the threads of this application: modules in other processes never
// share it.
#pragma once

#include "include/cryptoki.h"

namespace zud {

CK_RV virtualCreateMutex(CK_VOID_PTR_PTR ppMutex);
CK_RV virtualDestroyMutex(CK_VOID_PTR pMutex);
CK_RV virtualLockMutex(CK_VOID_PTR pMutex);
CK_RV virtualUnlockMutex(CK_VOID_PTR pMutex);

// In a child process after fork(): every mutex handed out is free again.
void virtualMutexesAfterFork();

// CreateMutex, DestroyMutex, LockMutex, UnlockMutex as above; flags
// CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK.
CK_C_INITIALIZE_ARGS* virtualInitArgs();

}  // namespace zud
