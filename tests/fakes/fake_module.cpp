// A small Cryptoki module for the multiplexer's tests. One source gives
// several fakes, chosen by compile definitions:
//   FAKE_MAJOR, FAKE_MINOR   the Cryptoki version it reports (default 2.1)
//   FAKE_REFUSE_LOCKING      C_Initialize refuses any argument but NULL
//   FAKE_SLOT_LIST_FAILS     C_GetSlotList fails with CKR_DEVICE_ERROR
//   FAKE_EXPORTS_ONLY        no C_GetFunctionList, and no C_Sign either
//   FAKE_NO_INITIALIZE       no C_Initialize (with FAKE_EXPORTS_ONLY)
//   FAKE_FOREIGN_LIST        its list does not name its own C_GetFunctionList,
//                            so binders look every function up by name
// It has ZUD_FAKE_SLOTS slots (default 2), ids from 10; the even ones hold a
// token. Its sessions are numbered from 1001. It records what reaches it.
#define CK_EXPORT_SPEC __attribute__((visibility("default")))
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tests/fakes/fake_state.h"

#ifndef FAKE_MAJOR
// FAKE_MAJOR and FAKE_MINOR feed both the cryptokiVersion that C_GetInfo reports and the version
// field of the function list, so both always report the same pair.
#define FAKE_MAJOR 2
#endif
#ifndef FAKE_MINOR
#define FAKE_MINOR 1
#endif

namespace {

// This is the one record that every entry point writes and that fakeState hands to tests. It lives
// as long as the loaded library and nothing here resets it, so counters keep adding up across
// C_Initialize and C_Finalize cycles.
FakeState state;
// Set by C_Initialize and cleared by C_Finalize. Only C_Initialize checks it; the other entry
// points answer whether or not the module is initialized.
bool initialized = false;
// Advanced only under sessionMutex. Handles are never reused after a close, and C_Finalize does
// not reset the counter: the first two sessions get 1001 and 1002, and the next after a restart
// gets 1003.
CK_SESSION_HANDLE nextSession = 1001;
std::mutex sessionMutex;  // the multiplexer's tests open sessions from several threads

// Reads the environment on every call, so a test can change the count between calls. For example,
// "3" gives slots 10, 11 and 12, and a value strtoul cannot parse gives 0 slots.
CK_ULONG slotCount() {
  const char* count = std::getenv("ZUD_FAKE_SLOTS");
  return count ? std::strtoul(count, nullptr, 10) : 2;
}

// Cryptoki text fields are blank-padded, not NUL-terminated, so the field is filled with spaces
// and the text is copied in without its terminator. The text must not be longer than size; every
// caller here passes a short literal.
void pad(CK_UTF8CHAR* field, std::size_t size, const char* text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text, std::strlen(text));
}

// Calls the caller's mutex callbacks in a fixed order, including a second unlock of a mutex that
// is already unlocked, and stores the five return codes for tests. It is marked maybe_unused
// because under FAKE_NO_INITIALIZE nothing calls it.
[[maybe_unused]] void exerciseCallbacks(const CK_C_INITIALIZE_ARGS& args) {
  if (!args.CreateMutex) return;
  void* mutex = nullptr;
  state.mutexResults[0] = args.CreateMutex(&mutex);
  state.mutexResults[1] = args.LockMutex(mutex);
  state.mutexResults[2] = args.UnlockMutex(mutex);
  state.mutexResults[3] = args.UnlockMutex(mutex);
  state.mutexResults[4] = args.DestroyMutex(mutex);
}

}  // namespace

extern "C" {

// Exported with default visibility so that a test which loads the same library path can look this
// function up and read the record.
__attribute__((visibility("default"))) FakeState* fakeState() { return &state; }

#ifndef FAKE_NO_INITIALIZE
// Every call is counted first, even a refused one. Under FAKE_REFUSE_LOCKING a non-NULL argument
// is refused with CKR_CANT_LOCK before the already-initialized check is made.
CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
  ++state.initializeCalls;
#ifdef FAKE_REFUSE_LOCKING
  if (pInitArgs) return CKR_CANT_LOCK;
#endif
  if (initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  // Recorded only once the call has passed the already-initialized check, so a refused second call
  // leaves the first call's record in place.
  state.initArgsGiven = pInitArgs != nullptr;
  if (pInitArgs) {
    const auto& args = *static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
    state.initFlags = args.flags;
    // The whole structure is copied so that tests can compare the callback pointers after the
    // caller's structure has gone.
    state.initArgs = args;
    exerciseCallbacks(args);
  }
  initialized = true;
  return CKR_OK;
}

#endif

// Always succeeds and clears the flag, even when the module was not initialized. The reserved
// pointer is kept so tests can see what was passed.
CK_RV C_Finalize(CK_VOID_PTR pReserved) {
  ++state.finalizeCalls;
  state.finalizeArgument = pReserved;
  initialized = false;
  return CKR_OK;
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  // The whole structure is zeroed first, so flags and libraryVersion read as zero.
  std::memset(pInfo, 0, sizeof *pInfo);
  pInfo->cryptokiVersion = {FAKE_MAJOR, FAKE_MINOR};
  pad(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Fake");
  pad(pInfo->libraryDescription, sizeof pInfo->libraryDescription, "Fake module");
  return CKR_OK;
}

// Follows the two-call size convention. A NULL list only returns the count. A list shorter than
// the count gets CKR_BUFFER_TOO_SMALL and *pulCount is left unchanged. With 2 slots the ids are 10
// and 11. The tokenPresent argument is ignored.
CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
#ifdef FAKE_SLOT_LIST_FAILS
  return CKR_DEVICE_ERROR;
#endif
  const CK_ULONG count = slotCount();
  if (pSlotList) {
    if (*pulCount < count) return CKR_BUFFER_TOO_SMALL;
    for (CK_ULONG i = 0; i < count; ++i) pSlotList[i] = 10 + i;
  }
  *pulCount = count;
  return CKR_OK;
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  state.lastSlot = slotID;
  pad(pInfo->slotDescription, sizeof pInfo->slotDescription, "Fake slot");
  pad(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Fake");
  // A token is present only in even slots: with the default count, slot 10 has one and slot 11
  // does not.
  pInfo->flags = (slotID % 2 == 0) ? CKF_TOKEN_PRESENT : 0;
  return CKR_OK;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  state.lastSlot = slotID;
  std::memset(pInfo, 0, sizeof *pInfo);
  pad(pInfo->label, sizeof pInfo->label, "Fake token");
  return CKR_OK;
}

// The lock is needed because sessions are opened from several threads, and nextSession and
// openSessions change together under it.
CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR phSession) {
  std::lock_guard<std::mutex> lock(sessionMutex);
  state.lastSlot = slotID;
  ++state.openSessions;
  *phSession = nextSession++;
  return CKR_OK;
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
  std::lock_guard<std::mutex> lock(sessionMutex);
  state.lastSession = state.lastClosed = hSession;
  ++state.closeCalls;
  --state.openSessions;
  return CKR_OK;
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  state.lastSlot = slotID;
  return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
  state.lastSession = hSession;
  // Only a PIN of exactly 4 bytes equal to 1234 succeeds. The user type is ignored and no login
  // state is kept.
  return ulPinLen == 4 && std::memcmp(pPin, "1234", 4) == 0 ? CKR_OK : CKR_PIN_INCORRECT;
}

// Every session finds the objects 1 and 2.
CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMax, CK_ULONG_PTR pulCount) {
  state.lastSession = hSession;
  *pulCount = 0;
  // There is no search cursor, so every call returns the handles 1 and 2 again, capped by ulMax:
  // ulMax 1 gives {1}, and ulMax 0 gives none.
  for (CK_OBJECT_HANDLE h = 1; h <= 2 && *pulCount < ulMax; ++h) phObject[(*pulCount)++] = h;
  return CKR_OK;
}

// Answers slot 11 at once, whatever the flags are, and never waits.
CK_RV C_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR) {
  *pSlot = 11;
  return CKR_OK;
}

#ifndef FAKE_EXPORTS_ONLY
// The "signature" is the session handle the fake received.
CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  // The session handle's bytes, in host order, become the signature. The length
  // sizeof(CK_SESSION_HANDLE) is returned even when pSignature is NULL.
  state.lastSession = hSession;
  if (pSignature) std::memcpy(pSignature, &hSession, sizeof hSession);
  *pulSignatureLen = sizeof hSession;
  return CKR_OK;
}

// The C_*Init functions record the mechanism they are given.
CK_RV recordInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  state.lastSession = hSession;
  // Only the mechanism structure is copied: pParameter keeps the caller's pointer, not what it
  // points to. A NULL mechanism is recorded as all zeros.
  state.lastMechanism = pMechanism ? *pMechanism : CK_MECHANISM{};
  state.lastKey = hKey;
  return CKR_OK;
}
// All four init functions overwrite the same fields, so tests can see only the most recent one.
CK_RV C_SignInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) { return recordInit(h, m, k); }
CK_RV C_VerifyInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) { return recordInit(h, m, k); }
CK_RV C_EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) { return recordInit(h, m, k); }
CK_RV C_DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) { return recordInit(h, m, k); }

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
  // Built once, on the first call, by the lambda; every call then hands out the same pointer.
  // Entries that are not assigned stay null from the value-initialization.
  static CK_FUNCTION_LIST list = [] {
    CK_FUNCTION_LIST l{};
    l.version = {FAKE_MAJOR, FAKE_MINOR};
    l.C_Initialize = C_Initialize;
    l.C_Finalize = C_Finalize;
    l.C_GetInfo = C_GetInfo;
#ifndef FAKE_FOREIGN_LIST
    // Under FAKE_FOREIGN_LIST this entry stays null.
    l.C_GetFunctionList = C_GetFunctionList;
#endif
    l.C_GetSlotList = C_GetSlotList;
    l.C_GetSlotInfo = C_GetSlotInfo;
    l.C_GetTokenInfo = C_GetTokenInfo;
    l.C_OpenSession = C_OpenSession;
    l.C_CloseSession = C_CloseSession;
    l.C_CloseAllSessions = C_CloseAllSessions;
    l.C_Login = C_Login;
    l.C_FindObjects = C_FindObjects;
    l.C_Sign = C_Sign;
    l.C_SignInit = C_SignInit;
    l.C_VerifyInit = C_VerifyInit;
    l.C_EncryptInit = C_EncryptInit;
    l.C_DecryptInit = C_DecryptInit;
    l.C_WaitForSlotEvent = C_WaitForSlotEvent;
    return l;
  }();
  *ppFunctionList = &list;
  return CKR_OK;
}
#endif

}  // extern "C"
