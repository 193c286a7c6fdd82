/*
 * Keeps one OpenSSL library context and its two providers in a function-local static OsslState.
 * osslOpen creates them and does nothing while a context is open. osslClose frees them, providers
 * first, and the state's destructor calls it when static objects are destroyed.
 * osslForgetAfterFork drops the pointers without freeing them.
 */
#include "common/openssl_context.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <memory>

namespace zud {
namespace {

struct LibCtxFree {
  void operator()(OSSL_LIB_CTX* p) const { OSSL_LIB_CTX_free(p); }
};
struct ProviderUnload {
  void operator()(OSSL_PROVIDER* p) const { OSSL_PROVIDER_unload(p); }
};

struct OsslState {
  ~OsslState();
  std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> context;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> defaultProvider;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> legacyProvider;
};

OsslState& state() {
  static OsslState s;
  return s;
}

}  // namespace

bool osslOpen() {
  OsslState& s = state();
  if (s.context) return true;
  s.context.reset(OSSL_LIB_CTX_new());
  if (!s.context) return false;
  s.defaultProvider.reset(OSSL_PROVIDER_load(s.context.get(), "default"));
  s.legacyProvider.reset(OSSL_PROVIDER_load(s.context.get(), "legacy"));
  // If either provider fails to load, everything created so far is freed, so a context left open
  // after osslOpen has both providers.
  if (!s.defaultProvider || !s.legacyProvider) {
    osslClose();
    return false;
  }
  return true;
}

void osslClose() {
  OsslState& s = state();
  // Providers go before the context they were loaded into.
  s.legacyProvider.reset();
  s.defaultProvider.reset();
  s.context.reset();
}

// The context of a loaded library is freed when the library is unloaded.
OsslState::~OsslState() { osslClose(); }

OSSL_LIB_CTX* osslLibCtx() { return state().context.get(); }

void osslForgetAfterFork() {
  OsslState& s = state();
  static_cast<void>(s.legacyProvider.release());
  static_cast<void>(s.defaultProvider.release());
  // The pointers are released without freeing the objects; a later osslOpen then finds no context
  // and makes a new one.
  static_cast<void>(s.context.release());
}

}  // namespace zud
