/*
 * Owns the store, one token context and that context's session for a single tool run, and runs the
 * standard open sequence. Each open step records what it took in storeOpened_ or context_, so the
 * destructor undoes only that, in the reverse order. Each step writes its own failure line to
 * standard error, with a configuration hint when no configuration directory is found.
 * openTokenAndLogin adds the printing tools' messages on top and stops at the first step that
 * fails.
 */
#include "tools/store/common/store_session.h"

#include "common/config_file.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"

namespace wexl::store {
namespace {

// When no configuration directory is found, what to set; else nothing.
std::string configurationHint() {
  // With a directory found, the failure line ends at the code; without one, "; " and the hint are
  // appended.
  return zud::configDirectory() ? std::string() : std::string("; ") + zud::configDirectoryHint();
}

}  // namespace

StoreSession::~StoreSession() {
  // The session is closed while its context still exists, and the store only after both; a tool
  // that failed before login still frees its context.
  if (session()) tokenSessionClose(context_);
  if (context_) tokenContextFree(context_);
  if (storeOpened_) storeClose();
}

int StoreSession::openStore() {
  int code = modulePath_.empty() ? storeOpen() : storeOpenModule(modulePath_.c_str());
  // Set only on success, so the destructor does not close a store that failed to open.
  storeOpened_ = code == 0;
  if (code) reportFailure("cannot open the store: %s (%d)%s", exitCodeText(code), code, configurationHint().c_str());
  return code;
}

int StoreSession::newContext() {
  context_ = tokenContextNew();
  return context_ ? exitDone : exitNoMemory;
}

int StoreSession::openToken(const std::string& tokenId) {
  if (int code = newContext()) return code;
  const int code = tokenOpen(tokenId.c_str(), context_);
  if (code) {
    reportFailure("cannot open token \"%s\": %s (%d)%s", tokenId.c_str(), exitCodeText(code), code,
                  code == KESTRUNE_E_TOKEN_NOT_FOUND ? configurationHint().c_str() : "");
  }
  return code;
}

int StoreSession::listTokens() {
  if (int code = newContext()) return code;
  const int code = tokenListGet(0, context_);
  if (code) reportFailure("cannot list the tokens: %s (%d)", exitCodeText(code), code);
  return code;
}

int StoreSession::login(const std::string& pin) {
  const int code = tokenLogin(session(), pin.c_str(), pin.size());
  if (code) reportFailure("cannot log in to the token: %s (%d)", exitCodeText(code), code);
  return code;
}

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
  // A token id that opens in no slot or in several slots stops here with exitSlotCount, before any
  // PIN is sent.
  if (store.slotCount() != 1) {
    reportFailure("token \"%s\" is in %d slots, not in one", tokenId.c_str(), store.slotCount());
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
