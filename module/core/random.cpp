// Random numbers: C_GenerateRandom fills the caller's buffer from OpenSSL's
// generator in the module's own library context, in any session state;
// C_SeedRandom mixes the caller's bytes into that generator as additional
// input (they add to its entropy, never replace it).
#include <openssl/rand.h>

#include "common/openssl_context.h"
#include "module/core/entry_guard.h"
#include "module/core/module_state.h"
#include "module/core/sessions.h"

namespace zud {
namespace {

CK_RV randomSession(CK_SESSION_HANDLE hSession) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return sesFindEntryBySessionHandle(hSession) ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

CK_RV generateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
  if (!pRandomData && ulRandomLen) return CKR_ARGUMENTS_BAD;
  if (CK_RV rv = randomSession(hSession)) return rv;
  trace(1, "\t%lu random bytes\n", static_cast<unsigned long>(ulRandomLen));
  if (!ulRandomLen) return CKR_OK;
  return RAND_bytes_ex(osslLibCtx(), pRandomData, ulRandomLen, 0) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV seedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
  if (!pSeed && ulSeedLen) return CKR_ARGUMENTS_BAD;
  if (CK_RV rv = randomSession(hSession)) return rv;
  trace(1, "\t%lu seed bytes\n", static_cast<unsigned long>(ulSeedLen));
  if (!ulSeedLen) return CKR_OK;
  EVP_RAND_CTX* primary = RAND_get0_primary(osslLibCtx());
  if (!primary) return CKR_FUNCTION_FAILED;
  // The additional input of one reseed is bounded; a longer seed goes in
  // several.
  constexpr CK_ULONG chunk = 4096;
  for (CK_ULONG done = 0; done < ulSeedLen; done += chunk) {
    const CK_ULONG length = ulSeedLen - done < chunk ? ulSeedLen - done : chunk;
    if (EVP_RAND_reseed(primary, 0, nullptr, 0, pSeed + done, length) != 1) return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

}  // namespace
}  // namespace zud

using namespace zud;

extern "C" {

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
  return entryPoint("C_GenerateRandom", std::tie(hSession, pRandomData, ulRandomLen),
                    [&] { return generateRandom(hSession, pRandomData, ulRandomLen); });
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
  return entryPoint("C_SeedRandom", std::tie(hSession, pSeed, ulSeedLen),
                    [&] { return seedRandom(hSession, pSeed, ulSeedLen); });
}

}  // extern "C"
