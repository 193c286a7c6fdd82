// A change of a token by a session: the token's write lock, waited for
// without the module lock.
#pragma once

#include <optional>

#include "include/cryptoki.h"
#include "module/core/sessions.h"
#include "module/core/slots.h"
#include "module/store/token_lock.h"

namespace zud {

// Every writer of a token takes its write lock (token_lock.h) before it
// changes anything. The lock may be held for seconds by another process (a
// PIN change of a token with many keys), or by a thread of this process
// that needs the module lock to finish its own change: the wait therefore
// runs without the module lock, which the caller holds once. Another thread
// may close the session meanwhile, so the caller's session and slot are
// found again; whatever the caller had read from them must be read again.
// The lock is released when the TokenWrite goes.
class TokenWrite {
 public:
  // CKR_OK with the lock held and `session` and `slot` found again;
  // CKR_SESSION_CLOSED when the session was closed meanwhile, or
  // sesResolve's failure; CKR_DEVICE_ERROR when the lock cannot be had.
  CK_RV begin(CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot);

 private:
  std::optional<TokenWriteLock> lock_;
};

}  // namespace zud
