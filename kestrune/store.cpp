/*
 * Keeps one process-wide Store: the loaded Cryptoki module, its function list, whether this code
 * initialised it, and the sessions opened through it. storeStart first stops any earlier store,
 * then loads and initialises the module and opens the OpenSSL context; storeStop undoes this in
 * reverse order. Sessions are held as unique_ptrs, so the TokenSession pointers given out stay
 * valid while the vector grows. sessionKnown lets callers reject pointers that were closed or that
 * belong to a stopped store.
 */
#include "kestrune/store.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/openssl_context.h"
#include "common/shared_library.h"
#include "kestrune/errors.h"
#include "kestrune/module_loader.h"

namespace kestrune {
namespace {

struct Store {
  zud::SharedLibrary library;
  CK_FUNCTION_LIST_PTR functions = nullptr;
  // False when the module was already initialised by the application: the
  // store then leaves it initialised.
  bool initialised = false;
  std::vector<std::unique_ptr<TokenSession>> sessions;
};

Store& store() {
  // A function-local static, built on first use and shared by every call in the process.
  static Store s;
  return s;
}

}  // namespace

int storeStart(const char* path) {
  storeStop();
  Store& s = store();
  // A null path is passed on as an empty string, and moduleLoad decides what that means.
  int code = moduleLoad(path ? path : "", s.library, s.functions);
  if (code != KESTRUNE_OK) return code;
  CK_C_INITIALIZE_ARGS arguments{};
  arguments.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = s.functions->C_Initialize(&arguments);
  // An already-initialised module is used as it is, but initialised stays false so that storeStop
  // does not finalise it.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    s.functions = nullptr;
    s.library.reset();
    return KESTRUNE_E_MODULE_INIT;
  }
  s.initialised = rv == CKR_OK;
  // If OpenSSL cannot be opened, a full stop closes the module again, including C_Finalize.
  if (!zud::osslOpen()) {
    storeStop();
    return KESTRUNE_E_CRYPTO;
  }
  return KESTRUNE_OK;
}

void storeStop() {
  Store& s = store();
  if (s.functions) {
    // Sessions are closed before C_Finalize, while the module still accepts calls.
    for (const std::unique_ptr<TokenSession>& session : s.sessions) s.functions->C_CloseSession(session->handle);
    if (s.initialised) s.functions->C_Finalize(nullptr);
  }
  s.sessions.clear();
  s.functions = nullptr;
  s.initialised = false;
  s.library.reset();
  zud::osslClose();
}

CK_FUNCTION_LIST_PTR kesP11() { return store().functions; }

TokenSession* sessionAdd(CK_SESSION_HANDLE handle, const TokenRecord& record) {
  auto session = std::make_unique<TokenSession>();
  session->handle = handle;
  session->record = record;
  store().sessions.push_back(std::move(session));
  return store().sessions.back().get();
}

// A pointer the store does not hold is ignored. The module is called only while it is loaded.
void sessionClose(TokenSession* session) {
  Store& s = store();
  auto found = std::find_if(s.sessions.begin(), s.sessions.end(),
                            [&](const std::unique_ptr<TokenSession>& p) { return p.get() == session; });
  if (found == s.sessions.end()) return;
  if (s.functions) s.functions->C_CloseSession(session->handle);
  s.sessions.erase(found);
}

bool sessionKnown(const TokenSession* session) {
  const Store& s = store();
  return session && s.functions &&
         std::any_of(s.sessions.begin(), s.sessions.end(),
                     [&](const std::unique_ptr<TokenSession>& p) { return p.get() == session; });
}

}  // namespace kestrune

extern "C" {

int storeOpen(void) {
  return kestrune::kesGuard([] { return kestrune::storeStart(kestrune::moduleDefaultPath().c_str()); });
}

int storeOpenModule(const char* modulePath) {
  if (!modulePath) return KESTRUNE_E_ARGUMENTS;
  return kestrune::kesGuard([&] { return kestrune::storeStart(modulePath); });
}

void storeClose(void) {
  kestrune::kesGuard([] {
    kestrune::storeStop();
    return 0;
  });
}

}  // extern "C"
