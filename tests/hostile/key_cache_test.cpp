// Decrypted private keys live no longer than a login: seen through the
// module's cache, with the entry points called in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "module/core/slots.h"
#include "module/store/object_cache.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace zud {
namespace {

int cachedPrivateKeys() {
  int n = 0;
  for (const CacheEntry& entry : slotFindEntryBySlotId(200)->token.cache.entries) n += entry.kind == cachePrivateKey;
  return n;
}

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      zudtest::TokenBuilder token(home_.path() + "/token");
      token.ensureIndex("index");
      token.addPrivateKey(zudtest::testKey(0), pin_, "one");
      token.addPrivateKey(zudtest::testKey(1), pin_, "two");
    }
    ::setenv("ZUDP11PATH", home_.path().c_str(), 1);
    zudtest::writeFile(home_.file("zudP11.cfg"), "TOKID=Token,TOKPATH=" + home_.path() + "/token\n");
    ASSERT_EQ(CKR_OK, C_Initialize(nullptr));
    CK_SLOT_ID ids[2];
    CK_ULONG count = 2;
    ASSERT_EQ(CKR_OK, C_GetSlotList(CK_FALSE, ids, &count));
  }
  void TearDown() override {
    C_Finalize(nullptr);
    ::unsetenv("ZUDP11PATH");
  }
  CK_SESSION_HANDLE open() {
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(CKR_OK, C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h));
    return h;
  }
  CK_RV login(CK_SESSION_HANDLE h) {
    return C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin_.data())), pin_.size());
  }

  const std::string pin_ = "1234";
  zudtest::TempDir home_;
};

TEST_F(KeyCacheTest, TheLastLogoutOfTheSlotDropsTheDecryptedKeys) {
  CK_SESSION_HANDLE first = open();
  CK_SESSION_HANDLE second = open();
  ASSERT_EQ(CKR_OK, login(first));
  EXPECT_EQ(2, cachedPrivateKeys());
  ASSERT_EQ(CKR_OK, C_Logout(second));  // logs out every session of the slot
  EXPECT_EQ(0, cachedPrivateKeys());
  ASSERT_EQ(CKR_OK, login(second));
  EXPECT_EQ(2, cachedPrivateKeys());
}

TEST_F(KeyCacheTest, ClosingTheLastLoggedInSessionDropsTheDecryptedKeys) {
  CK_SESSION_HANDLE first = open();
  CK_SESSION_HANDLE second = open();
  ASSERT_EQ(CKR_OK, login(first));
  ASSERT_EQ(CKR_OK, C_CloseSession(first));
  EXPECT_EQ(2, cachedPrivateKeys()) << "the other session is still logged in";
  ASSERT_EQ(CKR_OK, C_CloseSession(second));
  EXPECT_EQ(0, cachedPrivateKeys());
}

}  // namespace
}  // namespace zud
