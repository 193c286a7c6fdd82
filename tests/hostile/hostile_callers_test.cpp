// Calls whose lengths and buffers are hostile: lengths at the top of their
// range, output buffers that hold old secrets, too-small buffers.
#include <string>
#include <vector>

#include "tests/hostile/hostile_fixture.h"
#include "tests/support/rsa_check.h"

namespace zudtest {
namespace {

constexpr CK_ULONG wild = ~CK_ULONG{0};

TEST_F(HostileTest, SignRefusesADataLengthAtTheTopOfItsRange) {
  for (CK_MECHANISM_TYPE type : {CKM_RSA_PKCS, CKM_RSA_X_509}) {
    SCOPED_TRACE(type == CKM_RSA_PKCS ? "CKM_RSA_PKCS" : "CKM_RSA_X_509");
    CK_MECHANISM mechanism{type, nullptr, 0};
    ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &mechanism, privateKey_));
    Bytes data(64, 0x11);
    Bytes signature(128);
    CK_ULONG length = signature.size();
    EXPECT_RV(CKR_DATA_LEN_RANGE, p11()->C_Sign(session_, data.data(), wild, signature.data(), &length));
  }
}

TEST_F(HostileTest, VerifyRefusesWildLengths) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  Bytes data(20, 0x11);
  Bytes signature(128, 0x22);
  ASSERT_RV(CKR_OK, p11()->C_VerifyInit(session_, &mechanism, publicKey_));
  EXPECT_RV(CKR_SIGNATURE_INVALID, p11()->C_Verify(session_, data.data(), 20, signature.data(), wild));
  ASSERT_RV(CKR_OK, p11()->C_VerifyInit(session_, &mechanism, publicKey_));
  EXPECT_RV(CKR_SIGNATURE_INVALID, p11()->C_Verify(session_, data.data(), wild, signature.data(), 128));
}

TEST_F(HostileTest, TooSmallSignatureBufferAnswersTheLengthNeeded) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &mechanism, privateKey_));
  Bytes hash = digestOf("SHA1", "abc");
  Bytes signature(128);
  CK_ULONG length = 64;
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
  EXPECT_EQ(128u, length);
  ASSERT_RV(CKR_OK, p11()->C_Sign(session_, hash.data(), hash.size(), signature.data(), &length));
  EXPECT_TRUE(signatureVerifies(key_, "SHA1", hash, signature));
}

}  // namespace
}  // namespace zudtest
