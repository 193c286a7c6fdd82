// Named locks shared between threads and processes.
//
// A lock of a given name is the same lock in every process of the machine.
// It is recursive for the thread that holds it, and the kernel releases it
// when a holding process dies, so a lock is never left stale. Between
// processes the lock is an flock(2) on a lock file; within a process a
// mutex and condition variable decide which thread owns it, since flock
// itself does not tell threads of one process apart.
//
// Lock files live in one directory shared by all users (see
// semLockDirectory). zudP11 locks its tokens with token_lock.h instead; the
// named locks serve zudVP11. A lock without a name is private to the
// process.
#pragma once

#include <cstdint>
#include <string>

namespace zud {

struct SemLock;  // opaque

// The record handed to callers: the creating process and its lock handle.
// A record whose handle is null stands for a lock that could not be made.
struct Semaphore {
  std::uint32_t ownerPid = 0;
  SemLock* handle = nullptr;
};

// Wait without a time limit.
constexpr unsigned long semInfinite = 0xFFFFFFFFUL;
// Result of semP when the time-out passed.
constexpr int semTimeout = 258;

// Creates or opens the lock of that name (nullptr or "" for a private lock).
Semaphore semCreate(const char* name);

// Takes the lock: 0 when acquired, 258 on time-out, -1 on any other failure.
int semP(std::uint32_t ownerPid, SemLock* handle, unsigned long timeoutMilliseconds);

// Releases one level of ownership: 0, or -1 when the caller does not hold it.
int semV(std::uint32_t ownerPid, SemLock* handle);

// Drops the caller's reference. Named locks stay open for the process's
// lifetime (there are only a handful of names); private locks are freed.
void semClose(Semaphore& semaphore);

// The directory that holds the lock files.
std::string semLockDirectory();

}  // namespace zud
