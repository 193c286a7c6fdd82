// The merged slot list: every module's slots under virtual ids.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "virtual/mapping.h"
#include "virtual/module_table.h"

namespace zud {
namespace {

// A usable record as the listing saw it when it started.
struct Listed {
  // Index of the record in the module table, or -1 when the record was not usable at the snapshot;
  // the function list and library path are copied so the passes need not hold the table lock while
  // calling the module.
  int record;
  CK_FUNCTION_LIST_PTR functions;
  std::string libraryPath;
};

// Snapshots every record under the table lock, unusable ones included, so both listing passes walk
// the same modules in the same order and can trace each library path.
std::vector<Listed> listedModules() {
  std::lock_guard<std::mutex> lock(tableMutex());
  ModuleTable& table = moduleTable();
  std::vector<Listed> listed;
  for (int i = 0; i < table.moduleCount; ++i) {
    const ModuleEntry& record = table.records[i];
    listed.push_back({record.usable() ? i : -1, record.functionList, record.libraryPath});
  }
  return listed;
}

// Records how many slots the module reported; resolveSession skips any record whose count is 0, so
// a module whose listing failed loses access to its sessions.
void setSlotCount(int record, CK_ULONG count) {
  std::lock_guard<std::mutex> lock(tableMutex());
  moduleTable().records[record].slotCount = count;
}

// Fetches a module's slot list. The buffer is sized to the count the module
// reports, so any number of slots fits; a module that gains slots between
// the two calls is asked again.
CK_RV fetchSlots(const Listed& module, CK_BBOOL tokenPresent, std::vector<CK_SLOT_ID>& slots) {
  CK_RV rv = CKR_OK;
  // Three attempts at most; if each second call still gets CKR_BUFFER_TOO_SMALL, that code is
  // returned.
  for (int attempt = 0; attempt < 3; ++attempt) {
    CK_ULONG count = 0;
    rv = callModule(module.functions->C_GetSlotList, tokenPresent, nullptr, &count);
    if (rv != CKR_OK) {
      // count is still 0 unless the module wrote to it before failing.
      setSlotCount(module.record, count);
      return rv;
    }
    slots.assign(count, 0);
    rv = callModule(module.functions->C_GetSlotList, tokenPresent, slots.data(), &count);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    // Shrinks to the count the module wrote, never beyond the buffer: a buffer of 4 with a written
    // count of 2 leaves 2 ids.
    if (rv == CKR_OK) slots.resize(std::min<CK_ULONG>(count, slots.size()));
    break;
  }
  setSlotCount(module.record, slots.size());
  return rv;
}

// Whether the slot belongs in the listing; a slot whose information cannot
// be read counts as one without a token.
bool slotListed(const Listed& module, CK_BBOOL tokenPresent, CK_SLOT_ID slot, CK_SLOT_INFO& info) {
  // Zeroed first so a failed C_GetSlotInfo leaves flags at 0; its return code is only traced.
  std::memset(&info, 0, sizeof info);
  CK_RV rv = callModule(module.functions->C_GetSlotInfo, slot, &info);
  trace(1, "C_GetSlotInfo: returns rv = %ld\n", static_cast<long>(rv));
  // When tokenPresent is false every slot is listed, whatever the flags say.
  return !tokenPresent || (info.flags & CKF_TOKEN_PRESENT);
}

// Counting pass: how many slots the listing will hold.
CK_RV countSlots(const std::vector<Listed>& modules, CK_BBOOL tokenPresent, CK_ULONG& total) {
  trace(1, "\nC_GetSlotList: examining %d modules\n", static_cast<int>(modules.size()));
  total = 0;
  for (const Listed& module : modules) {
    trace(1, "\nC_GetSlotList: examining %s module\n", module.libraryPath.c_str());
    if (module.record < 0) continue;
    std::vector<CK_SLOT_ID> slots;
    CK_RV rv = fetchSlots(module, tokenPresent, slots);
    if (rv != CKR_OK) {
      trace(1, "\nC_GetSlotList: phisical C_GetSlotList return %ld\n", static_cast<long>(rv));
      return rv;
    }
    trace(1, "C_GetSlotList: found %ld slot\n", static_cast<long>(slots.size()));
    for (CK_SLOT_ID slot : slots) {
      CK_SLOT_INFO info;
      // Uses the same test as assignSlots, so total matches the later merged size unless a module
      // changes between the passes.
      if (!slotListed(module, tokenPresent, slot, info)) continue;
      trace(1, "C_GetSlotList: returning slot (%.64s,%.32s)\n", reinterpret_cast<const char*>(info.slotDescription),
            reinterpret_cast<const char*>(info.manufacturerID));
      ++total;
    }
  }
  return CKR_OK;
}

// Assigning pass: every slot of every module gets a new virtual id; the
// listed ones go into `merged`.
CK_RV assignSlots(const std::vector<Listed>& modules, CK_BBOOL tokenPresent, std::vector<CK_SLOT_ID>& merged) {
  for (const Listed& module : modules) {
    trace(1, "\nC_GetSlotList: addessing %s module\n", module.libraryPath.c_str());
    if (module.record < 0) continue;
    std::vector<CK_SLOT_ID> slots;
    CK_RV rv = fetchSlots(module, tokenPresent, slots);
    if (rv != CKR_OK) {
      trace(1, "C_GetSlotList: returns rv = %ld\n", static_cast<long>(rv));
      return rv;
    }
    // Listing is decided before the table lock is taken, so no module call runs under it.
    std::vector<bool> listed(slots.size());
    for (std::size_t j = 0; j < slots.size(); ++j) {
      CK_SLOT_INFO info;
      listed[j] = slotListed(module, tokenPresent, slots[j], info);
      if (!listed[j]) trace(1, "C_GetSlotList: check for token present, skip it\n");
    }
    std::vector<CK_SLOT_ID> ids(slots.size());
    {
      std::lock_guard<std::mutex> lock(tableMutex());
      ModuleTable& table = moduleTable();
      // Every slot, listed or not, gets a fresh id from the shared sequence, so ids handed out by
      // an earlier listing stop resolving once this runs.
      for (CK_SLOT_ID& id : ids) id = takeVirtualId(table);
      ModuleEntry& record = table.records[module.record];
      // realSlots and virtualSlots are parallel: index j maps real slot slots[j] to ids[j].
      record.realSlots = slots;
      record.virtualSlots = ids;
    }
    trace(1, "C_GetSlotList: assigning %ld slot\n", static_cast<long>(slots.size()));
    for (std::size_t j = 0; j < ids.size(); ++j) {
      trace(1, "C_GetSlotList: assigned %ld\n", static_cast<long>(ids[j]));
      if (listed[j]) merged.push_back(ids[j]);
    }
    trace(1, "C_GetSlotList: assigned = %ld\n", static_cast<long>(merged.size()));
  }
  return CKR_OK;
}

}  // namespace

// Linear search over usable records; on a hit it fills call with the module's real slot id and
// leaves call.pair untouched.
bool resolveSlot(CK_SLOT_ID slotID, ModuleCall& call) {
  std::lock_guard<std::mutex> lock(tableMutex());
  ModuleTable& table = moduleTable();
  for (int i = 0; i < table.moduleCount; ++i) {
    const ModuleEntry& record = table.records[i];
    if (!record.usable()) continue;
    for (std::size_t j = 0; j < record.virtualSlots.size(); ++j) {
      if (record.virtualSlots[j] != slotID) continue;
      call.functions = record.functionList;
      call.id = record.realSlots[j];
      call.libraryPath = record.libraryPath;
      call.selfLocking = record.selfLocking;
      call.tokenInfoLock = const_cast<std::mutex*>(&record.tokenInfoLock);
      call.record = i;
      return true;
    }
  }
  return false;
}

CK_RV virtualGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  trace(1, "\nC_GetSlotList: ....\n");
  if (!pulCount) return CKR_ARGUMENTS_BAD;
  const std::vector<Listed> modules = listedModules();
  CK_ULONG total = 0;
  CK_RV rv = countSlots(modules, tokenPresent, total);
  if (rv != CKR_OK) return rv;
  // A null list only counts, so virtual ids are left as they were.
  if (!pSlotList) {
    *pulCount = total;
    trace(1, "C_GetSlotList: returned = %ld slot\n", static_cast<long>(total));
    return CKR_OK;
  }
  // Checked before assignSlots, so a too small buffer keeps the current ids; *pulCount is not
  // updated in this case.
  if (total > *pulCount) return CKR_BUFFER_TOO_SMALL;
  std::vector<CK_SLOT_ID> merged;
  rv = assignSlots(modules, tokenPresent, merged);
  if (rv != CKR_OK) return rv;
  // A module that gained slots between the passes must not overrun the
  // caller's buffer.
  if (merged.size() > *pulCount) return CKR_BUFFER_TOO_SMALL;
  for (CK_SLOT_ID id : merged) trace(1, "C_GetSlotList: returned %ld slot\n", static_cast<long>(id));
  std::copy(merged.begin(), merged.end(), pSlotList);
  *pulCount = merged.size();
  trace(1, "C_GetSlotList: returned = %ld slot\n", static_cast<long>(*pulCount));
  return CKR_OK;
}

}  // namespace zud
