// The module lock and the count of operations working outside it.
#include <condition_variable>
#include <mutex>
#include <new>

#include "module/core/entry_guard.h"

namespace zud {
namespace {

struct InFlight {
  unsigned count = 0;  // changed under the module lock
  std::condition_variable_any done;
};

InFlight& inFlight() {
  static InFlight s;
  return s;
}

}  // namespace

std::mutex& moduleMutex() {
  static std::mutex m;
  return m;
}

ModuleUnlocked::ModuleUnlocked() { ++inFlight().count; }

ModuleUnlocked::~ModuleUnlocked() {
  if (--inFlight().count == 0) inFlight().done.notify_all();
}

void moduleAwaitOperations() {
  InFlight& s = inFlight();
  s.done.wait(moduleMutex(), [&] { return s.count == 0; });
}

// The parent's lock may be held by a thread that does not exist in the
// child: the child takes new objects in the same places, without destroying
// the old ones (destroying a held mutex is undefined).
void moduleLockAfterFork() {
  new (&moduleMutex()) std::mutex;
  new (&inFlight()) InFlight;
}

}  // namespace zud
