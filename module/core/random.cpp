// C_GenerateRandom: the module makes no random data for applications. A
// logged-in session is told so with CKR_USER_ALREADY_LOGGED_IN, any other
// with CKR_FUNCTION_NOT_SUPPORTED; the output buffer is never written.
#include "module/core/entry_guard.h"
#include "module/core/module_state.h"
#include "module/core/session_slot.h"

namespace zud {
namespace {

CK_RV generateRandom(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  if (session->token->loggedIn) {
    trace(1, "C_GenerateRandom user already logged\n\n");
    return CKR_USER_ALREADY_LOGGED_IN;
  }
  return CKR_FUNCTION_NOT_SUPPORTED;
}

}  // namespace
}  // namespace zud

extern "C" CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG) {
  return zud::entryPoint("C_GenerateRandom", [&] { return zud::generateRandom(hSession); });
}
