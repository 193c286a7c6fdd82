// What the other operations need of the token table.
#pragma once

#include "kestrune/store.h"

namespace kestrune {

// Brings the session's slot id up to date: zudVP11 gives its slots new ids
// at every C_GetSlotList, so the id kept from tokenOpen may have gone. The
// slot is found again by its token (label, maker, model, serial number).
// False when the token is gone.
bool sessionSlot(TokenSession& session);

}  // namespace kestrune
