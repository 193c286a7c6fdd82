#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "common/ck_names.h"
#include "common/openssl_context.h"
#include "module/core/rsa_ops.h"

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;

// The SHA-1 DigestInfo prefix: SEQUENCE { SEQUENCE { OID sha1, NULL }, OCTET STRING(20) }.
const Bytes sha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

class RsaOpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(osslOpen());
    key_ = rsaGenerate(1024).release();
    ASSERT_NE(nullptr, key_);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(key_);
    osslClose();
  }

  static Bytes sign(CK_MECHANISM_TYPE mechanism, const Bytes& data, CK_RV expected = CKR_OK) {
    Bytes signature(rsaSize(key_));
    std::size_t length = 0;
    CK_RV rv = rsaSign(key_, mechanism, data.data(), data.size(), signature.data(), &length);
    EXPECT_EQ(ckrName(expected), std::string(ckrName(rv)));
    signature.resize(rv == CKR_OK ? length : 0);
    return signature;
  }

  // Recovers the padded block with the public key in OpenSSL's own default
  // context: an independent check of what was signed.
  static Bytes recover(const Bytes& signature) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
    Bytes out(rsaSize(key_));
    std::size_t length = out.size();
    bool ok = EVP_PKEY_verify_recover_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_verify_recover(ctx, out.data(), &length, signature.data(), signature.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok ? length : 0);
    return out;
  }

  static EVP_PKEY* key_;
};
EVP_PKEY* RsaOpsTest::key_ = nullptr;

TEST_F(RsaOpsTest, TwentyBytesAreSignedAsASha1HashWhateverTheMechanism) {
  Bytes hash(20, 0x5A);
  Bytes digestInfo = sha1Prefix;
  digestInfo.insert(digestInfo.end(), hash.begin(), hash.end());

  Bytes fromHash = sign(CKM_RSA_PKCS, hash);
  EXPECT_EQ(128u, fromHash.size());
  EXPECT_EQ(fromHash, sign(CKM_RSA_PKCS, digestInfo));
  EXPECT_EQ(fromHash, sign(CKM_RSA_X_509, hash));
  EXPECT_EQ(digestInfo, recover(fromHash));
  EXPECT_TRUE(rsaVerifySha1(key_, hash.data(), hash.size(), fromHash.data(), fromHash.size()));
  fromHash[5] ^= 0x01;
  EXPECT_FALSE(rsaVerifySha1(key_, hash.data(), hash.size(), fromHash.data(), fromHash.size()));
}

TEST_F(RsaOpsTest, DataLengthLimits) {
  struct Case {
    CK_MECHANISM_TYPE mechanism;
    std::size_t length;
    CK_RV rv;
  };
  const Case cases[] = {
      {CKM_RSA_PKCS, 117, CKR_OK},
      {CKM_RSA_PKCS, 118, CKR_DATA_LEN_RANGE},
      {CKM_RSA_X_509, 129, CKR_DATA_LEN_RANGE},
      {CKM_RSA_X_509, 127, CKR_FUNCTION_FAILED},  // the raw operation takes exactly the modulus length
      {CKM_SHA1_RSA_PKCS, 40, CKR_MECHANISM_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ckmName(c.mechanism)) + " " + std::to_string(c.length));
    Bytes data(c.length, 0x11);
    Bytes signature = sign(c.mechanism, data, c.rv);
    if (c.rv == CKR_OK) {
      EXPECT_EQ(data, recover(signature));
    }
  }
}

TEST_F(RsaOpsTest, RawOperationOnAFullBlock) {
  Bytes block(128, 0x00);
  block[127] = 0x02;  // below the modulus
  Bytes signature = sign(CKM_RSA_X_509, block);
  EXPECT_EQ(128u, signature.size());
}

TEST_F(RsaOpsTest, Sha1InOneOrSeveralParts) {
  const std::string abc = "abc";
  unsigned char expected[20];
  SHA1(reinterpret_cast<const unsigned char*>(abc.data()), abc.size(), expected);
  Sha1Digest digest;
  unsigned char one[20], split[20];
  ASSERT_TRUE(digest.init() && digest.update(abc.data(), 3) && digest.final(one));
  ASSERT_TRUE(digest.init() && digest.update("a", 1) && digest.update("bc", 2) && digest.final(split));
  EXPECT_EQ(Bytes(expected, expected + 20), Bytes(one, one + 20));
  EXPECT_EQ(Bytes(expected, expected + 20), Bytes(split, split + 20));
  EXPECT_FALSE(digest.update("x", 1)) << "no digest after final without init";
}

TEST_F(RsaOpsTest, GeneratedKeysUseExponent65537) {
  PkeyPtr key = rsaGenerate(512);
  ASSERT_NE(nullptr, key);
  BIGNUM* e = nullptr;
  ASSERT_TRUE(EVP_PKEY_get_bn_param(key.get(), "e", &e));
  EXPECT_EQ(65537u, BN_get_word(e));
  BN_free(e);
  EXPECT_EQ(64u, rsaSize(key.get()));
}

}  // namespace
}  // namespace zud
