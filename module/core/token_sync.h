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
void slotSyncToken(SlotEntry& slot);

}  // namespace zud
