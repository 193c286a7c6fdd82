// The slot table: one slot per configured token directory.
//
// Slot ids are the table index plus 200 and are given, in table order, only
// by C_GetSlotList with a list buffer; a token keeps its id until
// C_Finalize. The configuration is read again at every C_GetSlotList.
#pragma once

#include <string>
#include <vector>

#include "include/cryptoki.h"
#include "module/core/config.h"
#include "module/core/token.h"

namespace zud {

constexpr int slotTableSize = 33;
constexpr CK_SLOT_ID slotIdBase = 200;

struct SlotEntry {
  CK_SLOT_INFO slotInfo{};
  CK_SLOT_ID slotID = 0;             // 0 while unassigned
  char tokenId[cfgValueSize] = {};   // the configured id; slots match on its first 32 characters
  CK_TOKEN_INFO tokenInfo{};
  Token token;                       // its objects, cache and login
};

// The entry with that id, or null (also for 0 and for unassigned entries).
SlotEntry* slotFindEntryBySlotId(CK_SLOT_ID slotID);

// The token's serial number: 16 upper-case hexadecimal digits derived from
// its directory's path (as configured, with its trailing "/").
std::string slotSerialNumber(const std::string& directory);

// The slot id of a token id, assigning the next free entry; 0 when full.
CK_SLOT_ID slotAssign(const char* tokenId);

// The ids of all assigned entries, in table order.
std::vector<CK_SLOT_ID> slotListIds();

void slotTableReset();
void slotTableClear();
// In a child process after fork(): see tokForgetAfterFork.
void slotForgetAfterFork();

// 1 when directory + "index" can be opened for reading.
int tokenIsAvailable(const char* directory);
bool dirExists(const char* path);
bool dirWritable(const char* path);

bool slotTokenPresent(const SlotEntry& slot);
bool slotTokenWriteProtected(const SlotEntry& slot);

// The work behind the slot and token entry points.
CK_RV slotGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
CK_RV slotGetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
CK_RV slotGetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
CK_RV slotGetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount);
CK_RV slotGetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo);

}  // namespace zud
