// zudDemo MODULE [PIN [DIRECTORY]]: loads a Cryptoki module the way an
// application does and walks through what it offers, printing each step: the
// module, its token slots, and a session on the first token logged in with
// the PIN (on an empty token the first login sets the PIN), in which a
// certificate and its key pair are created, found again and read. With a
// DIRECTORY it also generates a key pair there, signs, and leaves in the
// directory what OpenSSL needs to check the signature.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ck_names.h"
#include "include/cryptoki.h"
#include "tools/demo/demo_objects.h"
#include "tools/demo/demo_sign.h"

namespace {

std::string text(const unsigned char* field, std::size_t size) {
  std::string s(reinterpret_cast<const char*>(field), size);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool check(const char* step, CK_RV rv) {
  std::printf("%-28s %s\n", step, zud::ckrName(rv));
  return rv == CKR_OK;
}

const char* stateName(CK_STATE state) {
  switch (state) {
    case CKS_RO_PUBLIC_SESSION:
      return "read-only, public";
    case CKS_RO_USER_FUNCTIONS:
      return "read-only, user";
    case CKS_RW_PUBLIC_SESSION:
      return "read-write, public";
    case CKS_RW_USER_FUNCTIONS:
      return "read-write, user";
    default:
      return "security officer";
  }
}

// Lists the slots, then opens a session on the first token and logs in;
// signs when given a directory for the results.
bool showToken(CK_FUNCTION_LIST_PTR p11, const char* pin, const char* signDirectory) {
  CK_SLOT_ID slots[32];
  CK_ULONG count = 32;
  if (!check("C_GetSlotList", p11->C_GetSlotList(CK_TRUE, slots, &count))) return false;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO token;
    if (!check("C_GetTokenInfo", p11->C_GetTokenInfo(slots[i], &token))) return false;
    std::printf("  slot %lu           %s (%s, flags 0x%lx)\n", slots[i], text(token.label, sizeof token.label).c_str(),
                text(token.model, sizeof token.model).c_str(), token.flags);
  }
  if (count == 0) return true;
  CK_SESSION_HANDLE session = 0;
  if (!check("C_OpenSession", p11->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                                 &session))) {
    return false;
  }
  CK_UTF8CHAR_PTR pinBytes = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin));
  if (!check("C_Login", p11->C_Login(session, CKU_USER, pinBytes, std::strlen(pin)))) return false;
  CK_SESSION_INFO info;
  if (!check("C_GetSessionInfo", p11->C_GetSessionInfo(session, &info))) return false;
  std::printf("  session %lu        on slot %lu, %s\n", session, info.slotID, stateName(info.state));
  bool ok = demoObjects(p11, session);
  if (signDirectory) ok = demoSign(p11, session, signDirectory) && ok;
  ok = check("C_Logout", p11->C_Logout(session)) && ok;
  return check("C_CloseSession", p11->C_CloseSession(session)) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s MODULE [PIN [DIRECTORY]]\n", argv[0]);
    return 2;
  }
  const char* pin = argc >= 3 ? argv[2] : "1234";
  const char* signDirectory = argc == 4 ? argv[3] : nullptr;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
    return 1;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR p11 = nullptr;
  if (!getList || !check("C_GetFunctionList", getList(&p11))) return 1;
  if (!check("C_Initialize", p11->C_Initialize(nullptr))) return 1;

  CK_INFO info;
  if (!check("C_GetInfo", p11->C_GetInfo(&info))) return 1;
  std::printf("  Cryptoki version  %d.%d\n", info.cryptokiVersion.major, info.cryptokiVersion.minor);
  std::printf("  manufacturer      %s\n", text(info.manufacturerID, sizeof info.manufacturerID).c_str());
  std::printf("  library           %s\n", text(info.libraryDescription, sizeof info.libraryDescription).c_str());
  std::printf("  library version   %d.%d\n", info.libraryVersion.major, info.libraryVersion.minor);

  bool ok = showToken(p11, pin, signDirectory);
  ok = check("C_Finalize", p11->C_Finalize(nullptr)) && ok;
  ::dlclose(library);
  return ok ? 0 : 1;
}
