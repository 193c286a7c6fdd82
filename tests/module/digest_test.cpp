// SHA-1 digests through the module, checked against OpenSSL.
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "tests/support/store_fixture.h"

namespace zudtest {
namespace {

using Bytes = std::vector<CK_BYTE>;

Bytes sha1Of(const std::string& text) {
  Bytes digest(SHA_DIGEST_LENGTH);
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

CK_BYTE_PTR bytes(std::string& text) { return reinterpret_cast<CK_BYTE_PTR>(&text[0]); }

class DigestTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    session_ = startOnEmptyToken();
  }
  CK_RV init(CK_MECHANISM_TYPE type = CKM_SHA_1) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    return p11()->C_DigestInit(session_, &mechanism);
  }
  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(DigestTest, SinglePartAndMultiPartGiveTheStandardDigest) {
  const std::vector<std::string> messages = {"", "abc", std::string(1000, 'x'), std::string("\0\1\2", 3)};
  for (std::string message : messages) {
    SCOPED_TRACE("message of " + std::to_string(message.size()) + " bytes");
    Bytes digest(20);
    CK_ULONG length = digest.size();
    ASSERT_RV(CKR_OK, p11()->C_Digest(session_, bytes(message), message.size(), digest.data(), &length));
    EXPECT_EQ(20u, length);
    EXPECT_EQ(sha1Of(message), digest);

    ASSERT_RV(CKR_OK, init());
    std::string first = message.substr(0, message.size() / 2), second = message.substr(message.size() / 2);
    ASSERT_RV(CKR_OK, p11()->C_DigestUpdate(session_, bytes(first), first.size()));
    ASSERT_RV(CKR_OK, p11()->C_DigestUpdate(session_, bytes(second), second.size()));
    Bytes multi(20);
    length = multi.size();
    ASSERT_RV(CKR_OK, p11()->C_DigestFinal(session_, multi.data(), &length));
    EXPECT_EQ(20u, length);
    EXPECT_EQ(sha1Of(message), multi);
  }
}

TEST_F(DigestTest, OutputFollowsTheLengthConvention) {
  std::string message = "abc";
  // A length query and a short buffer leave a running digest as it was.
  ASSERT_RV(CKR_OK, init());
  ASSERT_RV(CKR_OK, p11()->C_DigestUpdate(session_, bytes(message), message.size()));
  CK_ULONG length = 0;
  EXPECT_RV(CKR_OK, p11()->C_DigestFinal(session_, nullptr, &length));
  EXPECT_EQ(20u, length);
  Bytes digest(20, 0xEE);
  length = 19;
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_DigestFinal(session_, digest.data(), &length));
  EXPECT_EQ(20u, length);
  EXPECT_EQ(Bytes(20, 0xEE), digest);
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_DigestFinal(session_, digest.data(), nullptr));
  length = 20;
  ASSERT_RV(CKR_OK, p11()->C_DigestFinal(session_, digest.data(), &length));
  EXPECT_EQ(sha1Of(message), digest);

  length = 0;
  EXPECT_RV(CKR_OK, p11()->C_Digest(session_, bytes(message), message.size(), nullptr, &length));
  EXPECT_EQ(20u, length);
  length = 19;
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_Digest(session_, bytes(message), message.size(), digest.data(), &length));
  EXPECT_EQ(20u, length);
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Digest(session_, bytes(message), message.size(), digest.data(), nullptr));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_Digest(session_, nullptr, 3, digest.data(), &length));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_DigestUpdate(session_, nullptr, 3));
}

TEST_F(DigestTest, ChecksMechanismSessionAndState) {
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_DigestInit(session_, nullptr));
  EXPECT_RV(CKR_MECHANISM_INVALID, init(CKM_MD5));
  CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_DigestInit(session_ + 1, &sha1));
  Bytes digest(20);
  CK_ULONG length = 20;
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_Digest(session_ + 1, digest.data(), 1, digest.data(), &length));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_DigestUpdate(session_ + 1, digest.data(), 1));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_DigestFinal(session_ + 1, digest.data(), &length));
  // Without a running digest there is nothing to update or finish.
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_DigestUpdate(session_, digest.data(), 1));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_DigestFinal(session_, digest.data(), &length));
  ASSERT_RV(CKR_OK, init());
  ASSERT_RV(CKR_OK, p11()->C_DigestFinal(session_, digest.data(), &length));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_DigestFinal(session_, digest.data(), &length));
}

TEST_F(DigestTest, TraceNamesEachCall) {
  std::string message = "abc";
  Bytes digest(20);
  CK_ULONG length = 20;
  ASSERT_RV(CKR_OK, init());
  ASSERT_RV(CKR_OK, p11()->C_DigestUpdate(session_, bytes(message), message.size()));
  ASSERT_RV(CKR_OK, p11()->C_DigestFinal(session_, digest.data(), &length));
  ASSERT_RV(CKR_OK, p11()->C_Digest(session_, bytes(message), message.size(), digest.data(), &length));
  std::string text = log();
  const std::string s = std::to_string(session_);
  EXPECT_NE(std::string::npos,
            text.find("\nRunning C_DigestInit ...\n\nmechanism is 544\n\tmechanism CKM_SHA_1\n\tC_DigestInit(" + s +
                      ", CKM_SHA_1) returns CKR_OK\n\nRunning C_DigestUpdate ...\n\n\tpart of 3 bytes\n"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("\tC_DigestUpdate(" + s + ", ptr, 3) returns CKR_OK\n\nRunning C_DigestFinale ...\n\n"));
  EXPECT_NE(std::string::npos,
            text.find("\tC_DigestFinale(" + s + ", ptr, ptr) returns CKR_OK\n\nRunning C_Digest ...\n\n"));
  EXPECT_NE(std::string::npos, text.find("\tC_Digest(" + s + ", ptr, 3, ptr, ptr) returns CKR_OK\n"));
}

}  // namespace
}  // namespace zudtest
