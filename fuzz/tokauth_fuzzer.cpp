// The "tokauth" reader, through C_Login as an application reaches it: each
// input is the content of a token's "tokauth" file (the PIN is "1234"), read
// at login. The token holds no key files, so the login reads nothing else.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "include/cryptoki.h"

namespace {

std::string tokauth;

bool setUp() {
  char pattern[] = "/tmp/zud-tokauth-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) return false;
  static const std::string home = pattern;
  std::atexit([] { std::system(("rm -rf " + home).c_str()); });
  const std::string token = home + "/token";
  ::mkdir(token.c_str(), 0700);
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  std::ofstream(home + "/zudP11.cfg") << "TOKID=Fuzz,TOKPATH=" << token << "\n";
  std::ofstream(token + "/index") << "item=  0\r\n";
  tokauth = token + "/tokauth";
  CK_SLOT_ID slot = 0;
  CK_ULONG count = 1;
  return C_Initialize(nullptr) == CKR_OK && C_GetSlotList(CK_FALSE, &slot, &count) == CKR_OK && count == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = setUp();
  if (!ready) std::abort();
  {
    std::ofstream out(tokauth, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CK_SESSION_HANDLE h = 0;
  if (C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) std::abort();
  C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("1234")), 4);
  C_Logout(h);
  C_CloseSession(h);
  return 0;
}
