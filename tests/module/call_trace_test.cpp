// The line that closes the trace of every call: what the call was asked and
// what the caller was told, refusals included, and never a PIN or data.
#include <string>

#include "common/ck_function_names.h"
#include "tests/support/store_fixture.h"

namespace zudtest {
namespace {

class CallTraceTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    session_ = startOnEmptyToken();
    ASSERT_RV(CKR_OK, login(session_, "1234"));
  }
  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(CallTraceTest, EveryCallEndsWithItsArgumentsAndItsAnswer) {
  const std::string s = std::to_string(session_);
  CK_MECHANISM pss{CKM_RSA_PKCS_PSS, nullptr, 0};
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  CK_UTF8CHAR wrongPin[] = {'9', '8', '7', '6'};
  CK_BYTE data[] = {'s', 'e', 'c', 'r', 'e', 't'};
  CK_OBJECT_CLASS cls = 0;
  CK_ATTRIBUTE classEntry{CKA_CLASS, &cls, sizeof cls};
  CK_ULONG length = 0;
  struct Case {
    const char* name;
    CK_RV expected;
    CK_RV (*call)(CK_FUNCTION_LIST_PTR, CK_SESSION_HANDLE, void*);
    void* argument;
    std::string line;
  };
  const Case cases[] = {
      {"refused C_SignInit names its mechanism and key", CKR_SESSION_HANDLE_INVALID,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, void* m) {
         return f->C_SignInit(h + 1, static_cast<CK_MECHANISM*>(m), 7);
       },
       &pss,
       "\tC_SignInit(" + std::to_string(session_ + 1) + ", CKM_RSA_PKCS_PSS, 7) returns CKR_SESSION_HANDLE_INVALID\n"},
      {"C_SignInit with a key that is not there", CKR_KEY_HANDLE_INVALID,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, void* m) {
         return f->C_SignInit(h, static_cast<CK_MECHANISM*>(m), 4242);
       },
       &pkcs, "\tC_SignInit(" + s + ", CKM_RSA_PKCS, 4242) returns CKR_KEY_HANDLE_INVALID\n"},
      {"no mechanism", CKR_ARGUMENTS_BAD,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, void*) { return f->C_SignInit(h, nullptr, 7); }, nullptr,
       "\tC_SignInit(" + s + ", NULL, 7) returns CKR_ARGUMENTS_BAD\n"},
      {"a PIN shows as a pointer and its length", CKR_PIN_INCORRECT,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, void* pin) {
         return f->C_Login(h, CKU_USER, static_cast<CK_UTF8CHAR_PTR>(pin), 4);
       },
       wrongPin, "\tC_Login(" + s + ", 1, ptr, 4) returns CKR_PIN_INCORRECT\n"},
      {"data shows as a pointer", CKR_OPERATION_NOT_INITIALIZED,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, void* bytes) {
         CK_ULONG out = 0;
         return f->C_Sign(h, static_cast<CK_BYTE_PTR>(bytes), 6, nullptr, &out);
       },
       data, "\tC_Sign(" + s + ", ptr, 6, NULL, ptr) returns CKR_OPERATION_NOT_INITIALIZED\n"},
      {"an unknown object", CKR_OBJECT_HANDLE_INVALID,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE h, void* entry) {
         return f->C_GetAttributeValue(h, 999, static_cast<CK_ATTRIBUTE_PTR>(entry), 1);
       },
       &classEntry, "\tC_GetAttributeValue(" + s + ", 999, ptr, 1) returns CKR_OBJECT_HANDLE_INVALID\n"},
      {"a success", CKR_OK,
       [](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE, void* count) {
         return f->C_GetSlotList(CK_TRUE, nullptr, static_cast<CK_ULONG_PTR>(count));
       },
       &length, "\tC_GetSlotList(1, NULL, ptr) returns CKR_OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_RV(c.expected, c.call(p11(), session_, c.argument));
    const std::string text = log();
    // The closing line ends the call's trace.
    ASSERT_GE(text.size(), c.line.size()) << text;
    EXPECT_EQ(c.line, text.substr(text.size() - c.line.size())) << text;
  }
  const std::string all = log();
  EXPECT_EQ(std::string::npos, all.find("9876")) << "the PIN is not in the log";
  EXPECT_EQ(std::string::npos, all.find("secret")) << "the data is not in the log";
}

TEST(CallTraceNames, FunctionListMembersAreNamed) {
  EXPECT_STREQ("C_Initialize", zud::ckFunctionName(&CK_FUNCTION_LIST::C_Initialize));
  EXPECT_STREQ("C_SignInit", zud::ckFunctionName(&CK_FUNCTION_LIST::C_SignInit));
  EXPECT_STREQ("C_GetAttributeValue", zud::ckFunctionName(&CK_FUNCTION_LIST::C_GetAttributeValue));
  EXPECT_STREQ("C_WaitForSlotEvent", zud::ckFunctionName(&CK_FUNCTION_LIST::C_WaitForSlotEvent));
}

}  // namespace
}  // namespace zudtest
