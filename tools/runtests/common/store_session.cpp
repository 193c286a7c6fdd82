/*
 * Each open records what succeeded, so each destructor undoes only that.
 */
#include "tools/runtests/common/store_session.h"

#include "tools/runtests/common/exit_codes.h"

namespace companion {

OpenStore::~OpenStore() {
  if (open_) storeClose();
}

int OpenStore::open(const std::string& modulePath) {
  int result = modulePath.empty() ? storeOpen() : storeOpenModule(modulePath.c_str());
  // open_ stays false on failure, so the destructor never calls storeClose for a store that did
  // not open.
  open_ = result == KESTRUNE_OK;
  return result;
}

OpenToken::~OpenToken() {
  if (!context_) return;
  tokenSessionClose(context_);
  tokenContextFree(context_);
}

int OpenToken::open(const std::string& tokenId, const std::string* pin) {
  // context_ is kept even when tokenOpen or the login fails, so the destructor still closes the
  // session and frees the context.
  context_ = tokenContextNew();
  if (!context_) return kNoMemory;
  if (int result = tokenOpen(tokenId.c_str(), context_); result != KESTRUNE_OK) return result;
  if (context_->count != 1) return kSlotCount;
  return pin ? tokenLogin(context_->session, pin->c_str(), pin->size()) : KESTRUNE_OK;
}

}  // namespace companion
