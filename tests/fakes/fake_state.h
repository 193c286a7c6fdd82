// What a fake Cryptoki module saw, for the tests to read back. Each fake
// exports fakeState(); a test reaches it by loading the same library path.
#pragma once

#include "include/cryptoki.h"

struct FakeState {
  int initializeCalls = 0;
  bool initArgsGiven = false;
  CK_FLAGS initFlags = 0;
  // Results of CreateMutex, LockMutex, UnlockMutex, a second UnlockMutex
  // and DestroyMutex when the fake exercised the callbacks it was given.
  CK_RV mutexResults[5] = {};
  CK_C_INITIALIZE_ARGS initArgs{};  // the arguments given, when there were any
  int finalizeCalls = 0;
  void* finalizeArgument = nullptr;
  CK_SLOT_ID lastSlot = 0;            // the last slot id that reached the fake
  CK_SESSION_HANDLE lastSession = 0;  // the last session handle that reached it
  CK_SESSION_HANDLE lastClosed = 0;   // the last handle given to C_CloseSession
  int closeCalls = 0;
  CK_MECHANISM lastMechanism{};  // the mechanism of the last C_*Init, as it arrived
  CK_OBJECT_HANDLE lastKey = 0;  // and its key
  int openSessions = 0;
};

extern "C" using FakeStateFunction = FakeState * (*)();
