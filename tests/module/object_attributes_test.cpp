// Attribute reading as an application sees it.
#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {
namespace {

class ObjectAttributesTest : public StoreTest {};

TEST_F(ObjectAttributesTest, ChecksComeInOrder) {
  CK_OBJECT_CLASS cls = 0;
  CK_ATTRIBUTE attribute{CKA_CLASS, &cls, sizeof cls};
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GetAttributeValue(100, 1, &attribute, 1));
  { TokenBuilder token(tokenDir("t")); }
  configure({{"T", tokenDir("t")}});
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetAttributeValue(100, 1, nullptr, 1));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetAttributeValue(100, 1, &attribute, 1));
  CK_SESSION_HANDLE h = openSession(200);
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11()->C_GetAttributeValue(h, 0, &attribute, 1));
  EXPECT_NE(std::string::npos, log().find("Running C_GetAttributeValue ..."));
}

}  // namespace
}  // namespace zudtest
