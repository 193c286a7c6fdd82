#include "virtual/module_table.h"

#include <pthread.h>

#include <new>

#include "virtual/init_args.h"

namespace zud {
namespace {

// A child process after fork() has zudVP11's tables as they were at the
// fork. It starts as a process whose modules are loaded but not
// initialised: no record is usable, no slot or session is mapped, and the
// locks are new (a thread of the parent may have held one at the fork),
// the mutexes its modules made through the callbacks included.
// Its C_Initialize binds and initialises each loaded module again.
void forgetAfterFork() {
  new (&tableMutex()) std::mutex;
  virtualMutexesAfterFork();
  ModuleTable& table = moduleTable();
  for (ModuleEntry& record : table.records) {
    new (&record.tokenInfoLock) std::mutex;  // the parent's may be held
    record.functionList = nullptr;
    record.inheritedAtFork = static_cast<bool>(record.library);
    record.realSlots.clear();
    record.virtualSlots.clear();
    record.slotCount = 0;
    for (SessionPair& pair : record.sessions) pair = SessionPair{};
  }
  table.nextVirtualId = 0;
}

[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, forgetAfterFork);

}  // namespace

void ModuleEntry::drop() {
  library.reset();
  functionList = nullptr;
  exportTable = CK_FUNCTION_LIST{};
  selfLocking = 0;
  realSlots.clear();
  virtualSlots.clear();
  slotCount = 0;
  for (SessionPair& pair : sessions) pair = SessionPair{};
  inheritedAtFork = false;
}

ModuleTable& moduleTable() {
  static ModuleTable table;
  return table;
}

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}

CK_ULONG takeVirtualId(ModuleTable& table) { return table.nextVirtualId++; }

}  // namespace zud
