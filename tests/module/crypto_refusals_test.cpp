// The cryptographic entry points that the module refuses: what they answer
// and what they leave in the trace.
#include <string>
#include <vector>

#include "tests/support/store_fixture.h"

namespace zudtest {
namespace {

class CryptoRefusalsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    session_ = startOnEmptyToken();
  }
  // The trace written since the last call of this function.
  std::string newTrace() {
    std::string text = log();
    std::string fresh = text.substr(seen_);
    seen_ = text.size();
    return fresh;
  }
  CK_SESSION_HANDLE session_ = 0;
  std::size_t seen_ = 0;
};

TEST_F(CryptoRefusalsTest, UnsupportedEntryPointsTraceTheirArguments) {
  newTrace();
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  CK_BYTE buffer[8] = {};
  CK_ULONG length = sizeof buffer;
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_VerifyRecoverInit(session_, &mechanism, 7));
  const std::string refused = "\tC_VerifyRecoverInit returns CKR_FUNCTION_NOT_SUPPORTED\n";
  EXPECT_EQ("\nRunning C_VerifyRecoverInit ...\n\n\tmechanism 1\n\tpPapameter (nil)\n\tulParameterLen 0\n\thKey 7\n" +
                refused,
            newTrace());
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_VerifyRecoverInit(session_, nullptr, 7));
  EXPECT_EQ("\nRunning C_VerifyRecoverInit ...\n\n\thKey 7\n" + refused, newTrace());
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_WrapKey(session_, &mechanism, 3, 4, buffer, &length));
  EXPECT_EQ(
      "\nRunning C_WrapKey ...\n\n\tthe wrapping key is 3\n\tthe key to be wrapped is 4\n"
      "\tC_WrapKey returns CKR_FUNCTION_NOT_SUPPORTED\n",
      newTrace());
  CK_OBJECT_HANDLE unwrapped = 0;
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED,
            p11()->C_UnwrapKey(session_, &mechanism, 5, buffer, 8, nullptr, 0, &unwrapped));
  EXPECT_EQ(
      "\nRunning C_UnwrapKey ...\n\n\tthe unwrapping key is 5\n\tthe key to be unwrapped is 8 bytes\n"
      "\tC_UnwrapKey returns CKR_FUNCTION_NOT_SUPPORTED\n",
      newTrace());

  // The rest answer after their Running line alone, without any check.
  struct Case {
    const char* name;
    CK_RV rv;
  };
  const Case cases[] = {
      {"C_EncryptUpdate", p11()->C_EncryptUpdate(0, nullptr, 0, nullptr, nullptr)},
      {"C_EncryptFinal", p11()->C_EncryptFinal(0, nullptr, nullptr)},
      {"C_DecryptFinal", p11()->C_DecryptFinal(0, nullptr, nullptr)},
      {"C_SignRecoverInit", p11()->C_SignRecoverInit(0, nullptr, 0)},
      {"C_DigestKey", p11()->C_DigestKey(0, 0)},
      {"C_GenerateKey", p11()->C_GenerateKey(0, nullptr, nullptr, 0, nullptr)},
      {"C_DeriveKey", p11()->C_DeriveKey(0, nullptr, 0, nullptr, 0, nullptr)},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, c.rv);
    expected += std::string("\nRunning ") + c.name + " ...\n\n\t" + c.name + " returns CKR_FUNCTION_NOT_SUPPORTED\n";
  }
  EXPECT_EQ(expected, newTrace());
}

}  // namespace
}  // namespace zudtest
