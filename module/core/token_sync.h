// The disk is the truth: before a slot answers from its lists, it takes in
// what other processes changed in the token.
#pragma once

#include "module/core/slots.h"

namespace zud {

// When the token's indexes or "tokauth" are not the versions mainList was
// made from (a cheap stat of five files), reads the indexes again and
// brings mainList and every session's list in line: objects that are still
// there keep their handles (and take a new label or id), objects that are
// gone leave every list (their handles become invalid), new objects get
// handles and go to the sessions that may see them. A token that cannot be
// read now keeps its lists.
//
// The caller holds the module lock, once. The files are stat'ed, read and
// decrypted without it, so other threads go on meanwhile: a session the
// caller had found may be closed when this returns, and must be looked up
// again (sesSameSession).
void slotSyncToken(SlotEntry& slot);

// objAddToMainList for C_GetSlotList, with the indexes read outside the
// module lock the first time (the caller holds it once, and looks up again
// what it had found in the tables). A token that changed while it was read
// is read again, the last time under the lock. 0, or objAddToMainList's
// failures.
int slotLoadToken(SlotEntry& slot);

}  // namespace zud
