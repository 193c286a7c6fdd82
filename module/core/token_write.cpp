#include "module/core/token_write.h"

#include <cstdint>
#include <string>

#include "module/core/entry_guard.h"
#include "module/core/session_slot.h"
#include "module/store/token_sweep.h"

namespace zud {

CK_RV TokenWrite::begin(CK_SESSION_HANDLE hSession, SessionEntry*& session, SlotEntry*& slot) {
  const std::uint64_t serial = session->serial;
  const std::string directory = session->token->store.tokenIndex.directory;
  ModuleUnlocked outside;
  outside.run([&] {
    lock_.emplace(directory);
    // The first writer of the token in this process clears what a crash left.
    if (lock_->held()) tokSweepOnce(directory);
  });
  if (!sesSameSession(hSession, serial)) return CKR_SESSION_CLOSED;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  return lock_->held() ? CKR_OK : CKR_DEVICE_ERROR;
}

}  // namespace zud
