/*
 * Keeps a fixed table of slots, one per configured token, and answers the slot, token and
 * mechanism queries from it. Each C_GetSlotList rereads the configuration into descriptors, checks
 * every token directory on disk, gives slot ids through slotAssign, refreshes the entry's slot and
 * token information and loads present tokens. The other queries only find entries that a listing
 * with a buffer has assigned, and fail with CKR_SLOT_ID_INVALID before that. Slot info rechecks
 * the directory and updates the presence flag that the later token checks read.
 */
#include "module/core/slots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fixed_string.h"
#include "common/trace.h"
#include "module/core/mechanism_table.h"
#include "module/core/module_state.h"
#include "module/core/token_auth.h"
#include "module/core/token_sync.h"

namespace zud {
namespace {

// Entries fill from index 0 upward and are freed only all together by slotTableReset or
// slotTableClear, so the assigned ones form a prefix of the table.
SlotEntry slotTable[slotTableSize];

constexpr const char* manufacturer = "Dorvane S.p.A";

// One configured token as this listing sees it.
struct TokenDescriptor {
  CK_SLOT_INFO slotInfo{};
  char tokenId[cfgValueSize] = {};
  std::string directory;  // the token path followed by "/"
};

// A token directory must leave room in the path fields for its longest
// index name ("private.key.index") and its object file names.
bool slotDirectoryFits(const std::string& directory) {
  // The comparison is strict so the joined path still has a byte left for its terminating zero.
  return directory.size() + std::strlen(idxPrivateKeys) < directorySize;
}

// Fills one descriptor per configuration row, in row order, and returns -1 with no descriptor when
// the configuration cannot be read; the table is freed on both paths.
int slotBuildDescriptors(std::vector<TokenDescriptor>& descriptors) {
  ConfigTable* table = nullptr;
  if (cfgRead(&table) != cfgOk) {
    cfgFree(table);
    return -1;
  }
  for (int i = 0; i < static_cast<int>(table->count); ++i) {
    TokenDescriptor d;
    char path[cfgValueSize];
    cfgGetTokenId(table, i, d.tokenId);
    cfgGetTokenPath(table, d.tokenId, path);
    // The trailing "/" lets file names be appended directly, and it makes stat fail when the
    // configured path names something other than a directory.
    d.directory = std::string(path) + "/";
    // Text fields of the slot and token information are blank-padded.
    copyPadded(d.slotInfo.slotDescription, sizeof d.slotInfo.slotDescription, d.tokenId);
    copyPadded(d.slotInfo.manufacturerID, sizeof d.slotInfo.manufacturerID, manufacturer);
    d.slotInfo.flags = CKF_REMOVABLE_DEVICE;
    if (!slotDirectoryFits(d.directory)) {
      // The token's files could not be named: the token is never present,
      // and no path is ever made from a cut directory.
      trace(1, "\tslotBuildDescriptors: the directory of %s is too long\n", d.tokenId);
      // The empty directory is what the later checks test for: getTokenInfo marks the token
      // write-protected, slotGetSlotList does not skip it, and slotGetSlotInfo never reports it
      // present.
      d.directory.clear();
    } else if (dirExists(d.directory.c_str())) {
      d.slotInfo.flags |= CKF_TOKEN_PRESENT;
    }
    descriptors.push_back(d);
  }
  cfgFree(table);
  return 0;
}

}  // namespace

std::string slotSerialNumber(const std::string& directory) {
  // FNV-1a over the directory's path: the same directory gives the same
  // number in every process and after every restart, and clients that tell
  // tokens apart by label and serial number see two tokens as two.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : directory) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  // Sixteen digits and a terminator: "%016llX" zero-pads, so a hash of 0xABC comes out as
  // 0000000000000ABC.
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
  return text;
}

namespace {

void getTokenInfo(const TokenDescriptor& d, SlotEntry& entry) {
  CK_TOKEN_INFO& info = entry.tokenInfo;
  // The label keeps at most the first 32 characters of the id, the length slotAssign compares, so
  // ids that differ only after 32 characters share a slot and a label.
  std::string label(d.tokenId, ::strnlen(d.tokenId, 32));
  copyPadded(info.label, sizeof info.label, label.c_str());
  copyPadded(info.manufacturerID, sizeof info.manufacturerID, manufacturer);
  copyPadded(info.model, sizeof info.model, "Korvalithane 2.0");
  copyPadded(info.serialNumber, sizeof info.serialNumber, slotSerialNumber(d.directory).c_str());
  // A configured token directory is an initialised token.
  info.flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  // slotGetSlotInfo and slotGetTokenInfo read the directory back from the entry instead of
  // rereading the configuration.
  copyBounded(entry.token.store.tokenIndex.directory, d.directory.c_str());
  // info.flags was just reassigned, so a directory that became writable since the last listing
  // loses the write-protected flag here.
  if (d.directory.empty() || !dirWritable(d.directory.c_str())) {
    info.flags |= CKF_WRITE_PROTECTED;
    trace(1, "getTokenInfo: set flags to be %ld\n", static_cast<long>(info.flags));
  }
  // Session counts and memory are not tracked: maximums are reported as unlimited, current and
  // free amounts as unavailable, totals as 0.
  info.ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
  info.ulSessionCount = CK_UNAVAILABLE_INFORMATION;
  info.ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
  info.ulRwSessionCount = CK_UNAVAILABLE_INFORMATION;
  info.ulMaxPinLen = tokenMaxPinLen;
  info.ulMinPinLen = tokenMinPinLen;
  info.ulTotalPublicMemory = 0;
  info.ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
  info.ulTotalPrivateMemory = 0;
  info.ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info.hardwareVersion = {1, 0};
  info.firmwareVersion = {1, 0};
}

// slotID 0 marks the entry free for slotAssign; the object list and cache are handled by the
// callers around this reset.
void resetEntry(SlotEntry& entry) {
  entry.slotInfo = CK_SLOT_INFO{};
  entry.slotID = 0;
  entry.tokenId[0] = '\0';
  entry.tokenInfo = CK_TOKEN_INFO{};
  entry.token.store.tokenIndex = IndexFile{};
}

// Slot checks shared by the token entry points: the entry, then presence.
CK_RV findPresentSlot(CK_SLOT_ID slotID, SlotEntry*& entry) {
  entry = slotFindEntryBySlotId(slotID);
  if (!entry) return CKR_SLOT_ID_INVALID;
  if (!slotTokenPresent(*entry)) return CKR_TOKEN_NOT_PRESENT;
  return CKR_OK;
}

}  // namespace

// stat succeeds for any kind of file; the directories passed in this file end in "/", which only a
// directory satisfies.
bool dirExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool dirWritable(const char* path) { return ::access(path, W_OK) == 0; }

// The index name is appended without a separator, so the directory must already end in "/".
int tokenIsAvailable(const char* directory) {
  std::string index = std::string(directory) + idxCertificates;
  if (::access(index.c_str(), R_OK) == 0) {
    trace(1, "\ttokenIsAvailable %s: the token is available\n", directory);
    return 1;
  }
  trace(1, "\ttokenIsAvailable %s: the token is not available\n", directory);
  return 0;
}

bool slotTokenPresent(const SlotEntry& slot) { return (slot.slotInfo.flags & CKF_TOKEN_PRESENT) != 0; }

bool slotTokenWriteProtected(const SlotEntry& slot) { return (slot.tokenInfo.flags & CKF_WRITE_PROTECTED) != 0; }

SlotEntry* slotFindEntryBySlotId(CK_SLOT_ID slotID) {
  // Free entries hold 0, so 0 is refused before the scan instead of matching the first free entry.
  if (slotID != 0) {
    for (SlotEntry& entry : slotTable) {
      if (entry.slotID == slotID) return &entry;
    }
  }
  trace(1, "\n\nslotFindEntryBySlotId entry not found %ld \n\n", static_cast<long>(slotID));
  return nullptr;
}

CK_SLOT_ID slotAssign(const char* tokenId) {
  for (int i = 0; i < slotTableSize; ++i) {
    SlotEntry& entry = slotTable[i];
    // An existing entry is returned unchanged, so repeated listings keep a token's id; since
    // assigned entries form a prefix, reaching a free entry means the id has none yet.
    if (entry.slotID != 0 && std::strncmp(entry.tokenId, tokenId, 32) == 0) return entry.slotID;
    if (entry.slotID == 0) {
      // The id is the index plus slotIdBase: index 2 becomes 202.
      entry.slotID = slotIdBase + static_cast<CK_SLOT_ID>(i);
      copyBounded(entry.tokenId, tokenId);
      return entry.slotID;
    }
  }
  return 0;
}

std::vector<CK_SLOT_ID> slotListIds() {
  std::vector<CK_SLOT_ID> ids;
  for (const SlotEntry& entry : slotTable) {
    if (entry.slotID != 0) ids.push_back(entry.slotID);
  }
  return ids;
}

void slotTableReset() {
  for (SlotEntry& entry : slotTable) {
    resetEntry(entry);
    objInitializeMainList(entry.token.store);
    tokReset(entry.token);
  }
}

// Runs in the reverse order of slotTableReset: token state first, then the main list, and the
// entry's identity last.
void slotTableClear() {
  for (SlotEntry& entry : slotTable) {
    tokReset(entry.token);
    objFinalizeMainList(entry.token.store);
    resetEntry(entry);
  }
}

void slotForgetAfterFork() {
  for (SlotEntry& entry : slotTable) tokForgetAfterFork(entry.token);
}

// With a null list only the qualifying count is returned and no slot is assigned; ids are given
// only when a buffer is passed.
CK_RV slotGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pulCount) return CKR_ARGUMENTS_BAD;
  std::vector<TokenDescriptor> descriptors;
  if (slotBuildDescriptors(descriptors) != 0) return CKR_FUNCTION_FAILED;
  trace(1, "\tC_GetSlotList called with tokenPresent %d\n", static_cast<int>(tokenPresent & 0xFF));

  std::vector<const TokenDescriptor*> qualifying;
  for (const TokenDescriptor& d : descriptors) {
    // With tokenPresent false every configured token qualifies; otherwise only those whose
    // directory existed when the descriptors were built.
    if (!tokenPresent || (d.slotInfo.flags & CKF_TOKEN_PRESENT)) qualifying.push_back(&d);
  }
  if (!pSlotList) {
    *pulCount = qualifying.size();
  } else {
    // The check uses the qualifying count, an upper bound on what the loop stores, since it also
    // skips unusable directories.
    if (qualifying.size() > *pulCount) return CKR_BUFFER_TOO_SMALL;
    CK_ULONG stored = 0;
    for (const TokenDescriptor* d : qualifying) {
      trace(1, "\tC_GetSlotList the label of the store is\n");
      traceDump(d->slotInfo.slotDescription, 32, 1);
      trace(1, "\tC_GetSlotList: flags from token_info is %ld\n", static_cast<long>(d->slotInfo.flags));
      const char* directory = d->directory.c_str();
      // A directory that exists but is read-only and has no readable certificate index is left
      // out; an emptied, too-long directory is not tested and stays listed.
      if (*directory && dirExists(directory) && !dirWritable(directory) && !tokenIsAvailable(directory)) continue;
      CK_SLOT_ID id = slotAssign(d->tokenId);
      // The table is full: *pulCount reports the ids stored so far along with CKR_HOST_MEMORY.
      if (id == 0) {
        *pulCount = stored;
        return CKR_HOST_MEMORY;
      }
      trace(1, "\tC_GetSlotList: assigned slot %ld\n", static_cast<long>(id));
      SlotEntry& entry = *slotFindEntryBySlotId(id);
      // Slot and token information are rebuilt from this listing's descriptor, overwriting what
      // earlier slotGetSlotInfo or slotGetTokenInfo calls changed.
      entry.slotInfo = d->slotInfo;
      getTokenInfo(*d, entry);
      pSlotList[stored++] = id;
      trace(1, "\tC_GetSlotList slot with id %ld on %s\n", static_cast<long>(id), directory);
      if ((d->slotInfo.flags & CKF_TOKEN_PRESENT) && slotLoadToken(entry) != 0) {
        return CKR_FUNCTION_FAILED;
      }
    }
    *pulCount = stored;
  }
  trace(1, "\tC_GetSlotList returns %ld slots\n", static_cast<long>(*pulCount));
  return CKR_OK;
}

CK_RV slotGetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  trace(1, "\tC_GetSlotInfo for slot %ld\n", static_cast<long>(slotID));
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  SlotEntry* entry = slotFindEntryBySlotId(slotID);
  if (!entry) return CKR_SLOT_ID_INVALID;
  const char* directory = entry->token.store.tokenIndex.directory;
  CK_FLAGS flags = entry->slotInfo.flags;
  // Example: a listed token whose directory was removed has CKF_TOKEN_PRESENT |
  // CKF_REMOVABLE_DEVICE, 3; the flags drop to 0 here and end as 2, so later token calls get
  // CKR_TOKEN_NOT_PRESENT.
  if (!*directory || !dirExists(directory)) {
    trace(1, "\tC_GetSlotInfo deconfigure the slot %ld\n", static_cast<long>(slotID));
    if (flags & CKF_TOKEN_PRESENT) flags = 0;
    trace(1, "\tC_GetSlotInfo deconfigure flags %ld\n", static_cast<long>(flags));
  } else if (dirWritable(directory) || tokenIsAvailable(directory)) {
    trace(1, "\tC_GetSlotInfo configure the slot %ld\n", static_cast<long>(slotID));
    flags |= CKF_TOKEN_PRESENT;
    trace(1, "\tC_GetSlotInfo configure flags %ld\n", static_cast<long>(flags));
  } else {
    // A read-only directory without a readable certificate index keeps the flags it already had.
    trace(1, "\tC_GetSlotInfo configure flags %ld\n", static_cast<long>(flags));
  }
  entry->slotInfo.flags = flags | CKF_REMOVABLE_DEVICE;
  *pInfo = entry->slotInfo;
  return CKR_OK;
}

CK_RV slotGetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  trace(1, "\tC_GetTokenInfo for slot %ld\n", static_cast<long>(slotID));
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  SlotEntry* entry = nullptr;
  if (CK_RV rv = findPresentSlot(slotID, entry)) return rv;
  // The flag is only added here; a directory that became writable again loses it at the next
  // listing, when getTokenInfo rebuilds the flags.
  if (!*entry->token.store.tokenIndex.directory || !dirWritable(entry->token.store.tokenIndex.directory)) {
    entry->tokenInfo.flags |= CKF_WRITE_PROTECTED;
    trace(1, "C_GetTokenInfo: set flags to be %ld\n", static_cast<long>(entry->tokenInfo.flags));
  }
  *pInfo = entry->tokenInfo;
  return CKR_OK;
}

CK_RV slotGetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
  trace(1, "\tslotId ...%ld\n", static_cast<long>(slotID));
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pulCount) return CKR_ARGUMENTS_BAD;
  SlotEntry* entry = nullptr;
  if (CK_RV rv = findPresentSlot(slotID, entry)) return rv;
  const CK_ULONG count = static_cast<CK_ULONG>(mechTableEnd() - mechTableBegin());
  if (pMechanismList) {
    // A short buffer gets CKR_BUFFER_TOO_SMALL before *pulCount is updated; a null list just
    // returns the count.
    if (count > *pulCount) return CKR_BUFFER_TOO_SMALL;
    for (const MechanismRow* row = mechTableBegin(); row != mechTableEnd(); ++row) *pMechanismList++ = row->type;
  }
  *pulCount = count;
  trace(1, "\tnumber of mechanism is %ld\n\n", static_cast<long>(*pulCount));
  return CKR_OK;
}

CK_RV slotGetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pInfo) return CKR_ARGUMENTS_BAD;
  SlotEntry* entry = nullptr;
  if (CK_RV rv = findPresentSlot(slotID, entry)) return rv;
  const MechanismRow* row = mechFind(type);
  if (!row) return CKR_MECHANISM_INVALID;
  *pInfo = mechInfo(*row);
  return CKR_OK;
}

}  // namespace zud
