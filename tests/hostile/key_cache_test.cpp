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
      keyFiles_[0] = token.directory() + "/" + token.addPrivateKey(zudtest::testKey(0), pin_, "one") + ".key";
      keyFiles_[1] = token.directory() + "/" + token.addPrivateKey(zudtest::testKey(1), pin_, "two") + ".key";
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
  // Reads the modulus of every private key, which decrypts the keys not
  // decrypted yet.
  void useKeys(CK_SESSION_HANDLE h) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search{CKA_CLASS, &keyClass, sizeof keyClass};
    CK_OBJECT_HANDLE keys[4];
    CK_ULONG count = 0;
    ASSERT_EQ(CKR_OK, C_FindObjectsInit(h, &search, 1));
    ASSERT_EQ(CKR_OK, C_FindObjects(h, keys, 4, &count));
    ASSERT_EQ(CKR_OK, C_FindObjectsFinal(h));
    ASSERT_EQ(2u, count);
    for (CK_ULONG i = 0; i < count; ++i) {
      unsigned char modulus[512];
      CK_ATTRIBUTE attribute{CKA_MODULUS, modulus, sizeof modulus};
      EXPECT_EQ(CKR_OK, C_GetAttributeValue(h, keys[i], &attribute, 1));
    }
  }

  // The private key labelled `label`.
  CK_OBJECT_HANDLE keyLabelled(CK_SESSION_HANDLE h, const std::string& label) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                             {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG count = 0;
    EXPECT_EQ(CKR_OK, C_FindObjectsInit(h, search, 2));
    EXPECT_EQ(CKR_OK, C_FindObjects(h, &key, 1, &count));
    EXPECT_EQ(CKR_OK, C_FindObjectsFinal(h));
    EXPECT_EQ(1u, count) << label;
    return key;
  }

  const std::string pin_ = "1234";
  zudtest::TempDir home_;
  std::string keyFiles_[2];
};

// A token without "tokauth" whose key file is damaged: the login is proven
// by the key that opens, a wrong PIN is still refused, and only the use of
// the damaged key fails, with CKR_DEVICE_ERROR and a line in the trace.
TEST_F(KeyCacheTest, ADamagedKeyFileFailsOnlyTheOperationsOnThatKey) {
  const char* const labels[] = {"one", "two"};
  for (int damaged : {0, 1}) {
    SCOPED_TRACE(labels[damaged]);
    const std::string original = zudtest::readFile(keyFiles_[damaged]);
    zudtest::writeFile(keyFiles_[damaged], "-----BEGIN RSA PRIVATE KEY-----\nnot a key\n-----END RSA PRIVATE KEY-----\n");
    CK_SESSION_HANDLE h = open();
    CK_UTF8CHAR wrong[] = "9999";
    EXPECT_EQ(CKR_PIN_INCORRECT, C_Login(h, CKU_USER, wrong, 4));
    ASSERT_EQ(CKR_OK, login(h));
    for (int key : {0, 1}) {
      unsigned char modulus[512];
      CK_ATTRIBUTE attribute{CKA_MODULUS, modulus, sizeof modulus};
      EXPECT_EQ(key == damaged ? CKR_DEVICE_ERROR : CKR_OK,
                C_GetAttributeValue(h, keyLabelled(h, labels[key]), &attribute, 1));
      CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
      unsigned char data[] = "data", signature[512];
      CK_ULONG length = sizeof signature;
      ASSERT_EQ(key == damaged ? CKR_DEVICE_ERROR : CKR_OK, C_SignInit(h, &mechanism, keyLabelled(h, labels[key])));
      if (key != damaged) {
        EXPECT_EQ(CKR_OK, C_Sign(h, data, 4, signature, &length));
      }
    }
    EXPECT_NE(std::string::npos, zudtest::readFile(home_.file("zudP11.log")).find("cannot be decrypted"));
    ASSERT_EQ(CKR_OK, C_CloseSession(h));
    zudtest::writeFile(keyFiles_[damaged], original);
  }
}

TEST_F(KeyCacheTest, TheLastLogoutOfTheSlotDropsTheDecryptedKeys) {
  CK_SESSION_HANDLE first = open();
  CK_SESSION_HANDLE second = open();
  ASSERT_EQ(CKR_OK, login(first));
  EXPECT_EQ(0, cachedPrivateKeys()) << "a key is decrypted at its first use";
  useKeys(first);
  EXPECT_EQ(2, cachedPrivateKeys());
  ASSERT_EQ(CKR_OK, C_Logout(second));  // logs out every session of the slot
  EXPECT_EQ(0, cachedPrivateKeys());
  ASSERT_EQ(CKR_OK, login(second));
  useKeys(second);
  EXPECT_EQ(2, cachedPrivateKeys());
}

TEST_F(KeyCacheTest, ClosingTheLastLoggedInSessionDropsTheDecryptedKeys) {
  CK_SESSION_HANDLE first = open();
  CK_SESSION_HANDLE second = open();
  ASSERT_EQ(CKR_OK, login(first));
  useKeys(first);
  ASSERT_EQ(CKR_OK, C_CloseSession(first));
  EXPECT_EQ(2, cachedPrivateKeys()) << "the other session is still logged in";
  ASSERT_EQ(CKR_OK, C_CloseSession(second));
  EXPECT_EQ(0, cachedPrivateKeys());
}

}  // namespace
}  // namespace zud
