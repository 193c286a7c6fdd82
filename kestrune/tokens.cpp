// Token contexts, the token list, opening a token by its label, login and
// the usability and mechanism questions.
#include "kestrune/tokens.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kestrune/errors.h"
#include "kestrune/store.h"

namespace kestrune {
namespace {

// A blank-padded Cryptoki text field without its padding.
std::string unpadded(const CK_UTF8CHAR* field, std::size_t size) {
  // The text is taken at the field's full size because the field has no terminator. For example,
  // "MyToken" followed by 25 blanks becomes "MyToken", and an all-blank field becomes empty.
  std::string text(reinterpret_cast<const char*>(field), size);
  const std::string::size_type last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  // A NUL inside the field ends the text, as it would in the record.
  return text.substr(0, text.find('\0'));
}

// Copies a text of at most `size - 1` bytes (the fields are sized for the
// 32- and 16-byte Cryptoki fields) and terminates it.
template <std::size_t N>
void copyField(char (&target)[N], const std::string& text) {
  // Text of N bytes or more is cut to N - 1 bytes, so the terminator always fits. For example,
  // with N = 33 a 40-byte text keeps its first 32 bytes.
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

TokenRecord recordOf(CK_SLOT_ID slot, const CK_TOKEN_INFO& info) {
  TokenRecord record{};
  record.slotId = slot;
  record.flags = static_cast<uint32_t>(info.flags);
  copyField(record.label, unpadded(info.label, sizeof info.label));
  copyField(record.manufacturer, unpadded(info.manufacturerID, sizeof info.manufacturerID));
  copyField(record.model, unpadded(info.model, sizeof info.model));
  copyField(record.serialNumber, unpadded(info.serialNumber, sizeof info.serialNumber));
  return record;
}

// The records of every present, initialised token, in slot order. A module
// keeps spare slots for new tokens (SoftHSM2 does): they are left out.
int presentTokens(std::vector<TokenRecord>& records) {
  // Calls before storeStart, or after storeStop, get KESTRUNE_E_NOT_OPEN.
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  if (!p11) return KESTRUNE_E_NOT_OPEN;
  std::vector<CK_SLOT_ID> slots;
  CK_RV rv = CKR_OK;
  // The two-call pattern is repeated when the module reports a buffer too small, because tokens
  // can appear between the sizing call and the fetch.
  do {
    CK_ULONG count = 0;
    rv = p11->C_GetSlotList(CK_TRUE, nullptr, &count);
    if (rv != CKR_OK) return kesCode(rv);
    slots.resize(count);
    rv = p11->C_GetSlotList(CK_TRUE, slots.data(), &count);
    // A second resize drops entries when the count shrank between the two calls.
    slots.resize(count);
  } while (rv == CKR_BUFFER_TOO_SMALL);
  if (rv != CKR_OK) return kesCode(rv);
  records.clear();
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    // A slot whose token info cannot be read is skipped rather than failing the whole list.
    if (p11->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    if (!(info.flags & CKF_TOKEN_INITIALIZED)) continue;
    records.push_back(recordOf(slot, info));
  }
  return KESTRUNE_OK;
}

// The slot id is left out on purpose: a token is identified by label, manufacturer, model and
// serial number alone.
bool sameToken(const TokenRecord& a, const TokenRecord& b) {
  return std::strcmp(a.label, b.label) == 0 && std::strcmp(a.manufacturer, b.manufacturer) == 0 &&
         std::strcmp(a.model, b.model) == 0 && std::strcmp(a.serialNumber, b.serialNumber) == 0;
}

}  // namespace

// Requires an open store, since kesP11() is used without a null check; callers check sessionKnown
// first. The fast path is when the kept slot id still holds the same token; otherwise the token
// list is scanned and slotId is updated to the matching slot.
bool sessionSlot(TokenSession& session) {
  CK_TOKEN_INFO info{};
  if (kesP11()->C_GetTokenInfo(session.record.slotId, &info) == CKR_OK &&
      sameToken(recordOf(session.record.slotId, info), session.record)) {
    return true;
  }
  std::vector<TokenRecord> records;
  if (presentTokens(records) != KESTRUNE_OK) return false;
  for (const TokenRecord& record : records) {
    if (!sameToken(record, session.record)) continue;
    session.record.slotId = record.slotId;
    return true;
  }
  return false;
}

namespace {

// std::free accepts null, and the reset prevents a second free of the same list.
void tokensDrop(TokenContext* context) {
  std::free(context->tokens);
  context->tokens = nullptr;
}

int tokenOpenWork(const char* tokenId, TokenContext* context) {
  std::vector<TokenRecord> records;
  // The tokens are listed first, so a failure there leaves the context's current session
  // untouched.
  int code = presentTokens(records);
  if (code != KESTRUNE_OK) return code;
  // Any earlier session of this context is closed before the lookup, even when the label is not
  // found.
  if (context->session) sessionClose(context->session);
  context->session = nullptr;
  context->count = 0;
  const TokenRecord* first = nullptr;
  for (const TokenRecord& record : records) {
    // count ends as the number of present tokens with this label; the session is opened on the
    // first of them in list order. For example, with two tokens labelled "A", count is 2.
    if (std::strcmp(record.label, tokenId) != 0) continue;
    if (!first) first = &record;
    ++context->count;
  }
  if (!first) return KESTRUNE_E_TOKEN_NOT_FOUND;
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  CK_SESSION_HANDLE handle = 0;
  // A read-write session is tried first, and a read-only one only when the token reports write
  // protection.
  CK_RV rv = p11->C_OpenSession(first->slotId, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle);
  // A write-protected token can still be read.
  if (rv == CKR_TOKEN_WRITE_PROTECTED) {
    rv = p11->C_OpenSession(first->slotId, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
  }
  if (rv != CKR_OK) return rv == CKR_HOST_MEMORY ? KESTRUNE_E_NO_MEMORY : KESTRUNE_E_SESSION;
  // The store keeps a copy of the record, so later changes to records do not reach the session.
  context->session = sessionAdd(handle, *first);
  return KESTRUNE_OK;
}

int tokenListWork(TokenContext* context) {
  std::vector<TokenRecord> records;
  int code = presentTokens(records);
  if (code != KESTRUNE_OK) return code;
  // The old list is dropped only after a successful scan. On allocation failure, tokens is null
  // and count is 0.
  tokensDrop(context);
  context->count = 0;
  if (!records.empty()) {
    // The list is allocated with calloc so that tokenContextFree can release it with std::free.
    context->tokens = static_cast<TokenRecord*>(std::calloc(records.size(), sizeof(TokenRecord)));
    if (!context->tokens) return KESTRUNE_E_NO_MEMORY;
    std::memcpy(context->tokens, records.data(), records.size() * sizeof(TokenRecord));
  }
  context->count = static_cast<int32_t>(records.size());
  return KESTRUNE_OK;
}

int tokenLoginWork(TokenSession* session, const char* pin, std::size_t pinLength) {
  if (!sessionKnown(session)) return KESTRUNE_E_SESSION;
  // A null PIN is accepted only with length 0.
  if (!pin && pinLength > 0) return KESTRUNE_E_ARGUMENTS;
  CK_UTF8CHAR_PTR text = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin));
  const CK_RV rv = kesP11()->C_Login(session->handle, CKU_USER, text, pinLength);
  // A session that is already logged in counts as a successful login; every other value goes
  // through kesCode.
  return rv == CKR_USER_ALREADY_LOGGED_IN ? KESTRUNE_OK : kesCode(rv);
}

// Returns 1 only when the session is known to the store, still valid in the module, its token can
// be found again, and its slot reports a token present; otherwise it returns 0.
int tokenIsUsableWork(TokenSession* session) {
  if (!sessionKnown(session)) return 0;
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  CK_SESSION_INFO info{};
  if (p11->C_GetSessionInfo(session->handle, &info) != CKR_OK || !sessionSlot(*session)) return 0;
  CK_SLOT_INFO slot{};
  if (p11->C_GetSlotInfo(session->record.slotId, &slot) != CKR_OK) return 0;
  return (slot.flags & CKF_TOKEN_PRESENT) ? 1 : 0;
}

int mechanismWork(TokenSession* session, unsigned long mechanism) {
  // sessionSlot runs first, because a stale slot id would list another slot's mechanisms.
  if (!sessionKnown(session) || !sessionSlot(*session)) return 0;
  CK_FUNCTION_LIST_PTR p11 = kesP11();
  CK_ULONG count = 0;
  if (p11->C_GetMechanismList(session->record.slotId, nullptr, &count) != CKR_OK) return 0;
  std::vector<CK_MECHANISM_TYPE> mechanisms(count);
  if (p11->C_GetMechanismList(session->record.slotId, mechanisms.data(), &count) != CKR_OK) return 0;
  // The list is trimmed when the count shrank between the sizing call and the fetch.
  mechanisms.resize(count);
  for (CK_MECHANISM_TYPE offered : mechanisms) {
    if (offered == mechanism) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kestrune

using namespace kestrune;

extern "C" {

// calloc leaves session and tokens null and count at 0, the state the work functions expect.
TokenContext* tokenContextNew(void) { return static_cast<TokenContext*>(std::calloc(1, sizeof(TokenContext))); }

// Only the token list is released here.
void tokenContextFree(TokenContext* context) {
  if (!context) return;
  tokensDrop(context);
  std::free(context);
}

void tokenSessionClose(TokenContext* context) {
  if (!context || !context->session) return;
  kesGuard([&] {
    sessionClose(context->session);
    return 0;
  });
  // The pointer is cleared after the close, so a second call returns early.
  context->session = nullptr;
}

int tokenIsUsable(TokenSession* session) {
  return kesGuardValue(0, [&] { return tokenIsUsableWork(session); });
}

int mechanismIsSupported(TokenSession* session, unsigned long mechanism) {
  return kesGuardValue(0, [&] { return mechanismWork(session, mechanism); });
}

int tokenLogin(TokenSession* session, const char* pin, size_t pinLength) {
  return kesGuard([&] { return tokenLoginWork(session, pin, pinLength); });
}

int tokenOpen(const char* tokenId, TokenContext* context) {
  if (!tokenId || !context) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return tokenOpenWork(tokenId, context); });
}

int tokenListGet(int reserved, TokenContext* context) {
  (void)reserved;
  if (!context) return KESTRUNE_E_ARGUMENTS;
  return kesGuard([&] { return tokenListWork(context); });
}

}  // extern "C"
