// What the tests of interrupted changes share: zudP11 linked in (with the
// rename of rename_fault.h), one token "t" in slot 200 under a temporary
// ZUDP11PATH, and the calls they make on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "include/cryptoki.h"
#include "tests/support/temp_dir.h"

namespace zudtest {

class FaultTokenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string token() const { return home_.file("t"); }

  // Starts the module (loading the token) and opens a read-write session.
  CK_SESSION_HANDLE start();
  static CK_RV login(CK_SESSION_HANDLE h, std::string pin);
  // C_SetPIN from "1234" to "5678".
  static CK_RV setPin(CK_SESSION_HANDLE h);

  TempDir home_;
};

}  // namespace zudtest
