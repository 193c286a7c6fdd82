/*
 * Gives each fault test a temporary home whose configuration points at token "t", and wraps its
 * PKCS#11 calls: start initialises the module and opens a read-write session on slot 200, while
 * login and setPin act as the user.
 */
#include "tests/concurrency/fault_fixture.h"

#include <stdlib.h>

namespace zudtest {

void FaultTokenTest::SetUp() {
  ::setenv("ZUDP11PATH", home_.path().c_str(), 1);
  writeFile(home_.file("zudP11.cfg"), "TOKID=T,TOKPATH=" + token() + "\n");
}

void FaultTokenTest::TearDown() {
  // Finalised here so that the next test's start can initialise the module again.
  C_Finalize(nullptr);
  ::unsetenv("ZUDP11PATH");
}

CK_SESSION_HANDLE FaultTokenTest::start() {
  EXPECT_EQ(CKR_OK, C_Initialize(nullptr));
  CK_SLOT_ID ids[2];
  CK_ULONG count = 2;
  EXPECT_EQ(CKR_OK, C_GetSlotList(CK_TRUE, ids, &count));
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(CKR_OK, C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h));
  return h;
}

CK_RV FaultTokenTest::login(CK_SESSION_HANDLE h, std::string pin) {
  return C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&pin[0]), pin.size());
}

CK_RV FaultTokenTest::setPin(CK_SESSION_HANDLE h) {
  std::string oldPin = "1234", newPin = "5678";
  return C_SetPIN(h, reinterpret_cast<CK_UTF8CHAR_PTR>(&oldPin[0]), 4, reinterpret_cast<CK_UTF8CHAR_PTR>(&newPin[0]), 4);
}

}  // namespace zudtest
