#include "virtual/module_table.h"

namespace zud {

void ModuleEntry::drop() {
  semClose(moduleLock);
  library.reset();
  functionList = nullptr;
  exportTable = CK_FUNCTION_LIST{};
  selfLocking = 0;
  realSlots.clear();
  virtualSlots.clear();
  slotCount = 0;
  for (SessionPair& pair : sessions) pair = SessionPair{};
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
