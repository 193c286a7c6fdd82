#include "tools/store/common/store_session.h"

#include "tools/store/common/exit_codes.h"

namespace wexl::store {

StoreSession::~StoreSession() {
  if (session()) tokenSessionClose(context_);
  if (context_) tokenContextFree(context_);
  if (storeOpened_) storeClose();
}

int StoreSession::openStore() {
  int code = modulePath_.empty() ? storeOpen() : storeOpenModule(modulePath_.c_str());
  storeOpened_ = code == 0;
  return code;
}

int StoreSession::newContext() {
  context_ = tokenContextNew();
  return context_ ? exitDone : exitNoMemory;
}

int StoreSession::openToken(const std::string& tokenId) {
  if (int code = newContext()) return code;
  return tokenOpen(tokenId.c_str(), context_);
}

int StoreSession::listTokens() {
  if (int code = newContext()) return code;
  return tokenListGet(0, context_);
}

int StoreSession::login(const std::string& pin) { return tokenLogin(session(), pin.c_str(), pin.size()); }

int openTokenAndLogin(StoreSession& store, const std::string& tokenId, const std::string& pin,
                      const Messages& messages) {
  if (int code = store.openStore()) {
    messages.say("failure opening virtual store");
    return code;
  }
  if (int code = store.openToken(tokenId)) {
    messages.say("failure opening specified token %s", tokenId.c_str());
    return code;
  }
  if (store.slotCount() != 1) {
    messages.say("internal failure opening specified token %s", tokenId.c_str());
    messages.say("slot count is %d", store.slotCount());
    return exitSlotCount;
  }
  if (int code = store.login(pin)) {
    messages.say("failure logging with pin %s", hiddenSecret);
    return code;
  }
  return exitDone;
}

}  // namespace wexl::store
