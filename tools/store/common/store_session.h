// The store, a token context and the context's session, owned together so
// that every exit after storeOpen runs the clean-up in its fixed order:
// tokenSessionClose, tokenContextFree, storeClose. A tool's own objects are
// declared after its StoreSession and so are freed before that clean-up.
#pragma once

#include <string>
#include <utility>

#include "include/kestrune.h"
#include "tools/store/common/messages.h"

namespace wexl::store {

class StoreSession {
 public:
  // The store opens the library's default module, or the Cryptoki module
  // at modulePath when one is given.
  explicit StoreSession(std::string modulePath = {}) : modulePath_(std::move(modulePath)) {}
  ~StoreSession();
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  // storeOpen (storeOpenModule with a module path); the library's code.
  int openStore();
  // A new context (exitNoMemory when there is none), then tokenOpen with
  // the token id; the library's code.
  int openToken(const std::string& tokenId);
  // A new context, then tokenListGet; the library's code.
  int listTokens();
  // tokenLogin with the PIN; the library's code.
  int login(const std::string& pin);

  TokenContext* context() const { return context_; }
  TokenSession* session() const { return context_ ? context_->session : nullptr; }
  int slotCount() const { return context_ ? context_->count : 0; }

 private:
  int newContext();

  std::string modulePath_;
  bool storeOpened_ = false;
  TokenContext* context_ = nullptr;
};

// Opens the token the standard way: storeOpen, tokenOpen with the token id,
// exactly one slot (else exitSlotCount), tokenLogin with the PIN. A failure
// says what failed (printing tools; the PIN hidden) and gives its exit code.
int openTokenAndLogin(StoreSession& store, const std::string& tokenId, const std::string& pin,
                      const Messages& messages);

}  // namespace wexl::store
