// The login rules for using and writing keys.
#pragma once

#include "include/cryptoki.h"
#include "module/core/sessions.h"

namespace zud {

// A user session in a user state, or an SO session in the SO state.
bool sesMayUseKeys(const SessionEntry& session);

// Keys are written (created, generated) in read/write sessions of the user,
// or the SO's: CKR_OK, CKR_SESSION_READ_ONLY or CKR_USER_NOT_LOGGED_IN.
CK_RV sesCheckKeyWriteLogin(const SessionEntry& session);

}  // namespace zud
