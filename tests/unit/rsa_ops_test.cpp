/*
 * Tests the rsa_ops helpers against one 1024-bit key generated per suite inside the module's
 * OpenSSL context. sign() calls rsaSign with a padding that carries only the scheme. It checks the
 * return code by name and trims the output to the reported length. recover() takes the padded
 * content back out through OpenSSL directly. The cases cover the 20-byte SHA-1 rule, data and
 * signature length limits, verification, digests in parts and generated keys.
 */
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
  // osslOpen must succeed before rsaGenerate. Teardown frees the key first and closes the context
  // last.
  static void SetUpTestSuite() {
    ASSERT_TRUE(osslOpen());
    key_ = rsaGenerate(1024).release();
    ASSERT_NE(nullptr, key_);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(key_);
    osslClose();
  }

  // Only the scheme is set, and every other field keeps RsaPadding's defaults.
  static RsaPadding raw(MechScheme scheme) {
    RsaPadding padding;
    padding.scheme = scheme;
    return padding;
  }

  static Bytes sign(MechScheme scheme, const Bytes& data, CK_RV expected = CKR_OK) {
    // Sized to the modulus, which is 128 bytes for this key.
    Bytes signature(rsaSize(key_));
    std::size_t length = 0;
    CK_RV rv = rsaSign(key_, raw(scheme), data.data(), data.size(), signature.data(), &length);
    EXPECT_EQ(ckrName(expected), std::string(ckrName(rv)));
    // A failed signing yields an empty vector, so comparisons with it cannot pass by accident.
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

  // A 20-byte input is wrapped in the SHA-1 DigestInfo before padding. So the bare hash, the full
  // 35-byte DigestInfo and the bare hash under rsaX509 must all give the same 128-byte signature,
  // and recovery yields the DigestInfo.
  Bytes fromHash = sign(MechScheme::rsaPkcs1, hash);
  EXPECT_EQ(128u, fromHash.size());
  EXPECT_EQ(fromHash, sign(MechScheme::rsaPkcs1, digestInfo));
  EXPECT_EQ(fromHash, sign(MechScheme::rsaX509, hash));
  EXPECT_EQ(digestInfo, recover(fromHash));
  // Verification takes the data as signing took it.
  for (MechScheme scheme : {MechScheme::rsaPkcs1, MechScheme::rsaX509}) {
    EXPECT_EQ(CKR_OK, rsaVerify(key_, raw(scheme), hash.data(), hash.size(), fromHash.data(), fromHash.size()));
  }
  EXPECT_EQ(CKR_OK, rsaVerify(key_, raw(MechScheme::rsaPkcs1), digestInfo.data(), digestInfo.size(),
                              fromHash.data(), fromHash.size()));
  // A signature one byte short of the 128-byte modulus is rejected by length before any check.
  EXPECT_EQ(CKR_SIGNATURE_LEN_RANGE,
            rsaVerify(key_, raw(MechScheme::rsaPkcs1), hash.data(), hash.size(), fromHash.data(), 127));
  // Flipping one bit must report CKR_SIGNATURE_INVALID, not a general failure.
  fromHash[5] ^= 0x01;
  EXPECT_EQ(CKR_SIGNATURE_INVALID,
            rsaVerify(key_, raw(MechScheme::rsaPkcs1), hash.data(), hash.size(), fromHash.data(), fromHash.size()));
}

TEST_F(RsaOpsTest, DataLengthLimits) {
  struct Case {
    MechScheme scheme;
    std::size_t length;
    CK_RV rv;
  };
  // PKCS#1 v1.5 padding takes at least 11 bytes, so 128 - 11 = 117 bytes is the most rsaPkcs1
  // signs. For rsaX509, too long and too short fail with different codes.
  const Case cases[] = {
      {MechScheme::rsaPkcs1, 117, CKR_OK},
      {MechScheme::rsaPkcs1, 118, CKR_DATA_LEN_RANGE},
      {MechScheme::rsaX509, 129, CKR_DATA_LEN_RANGE},
      {MechScheme::rsaX509, 127, CKR_FUNCTION_FAILED},  // the raw operation takes exactly the modulus length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.scheme)) + " " + std::to_string(c.length));
    Bytes data(c.length, 0x11);
    Bytes signature = sign(c.scheme, data, c.rv);
    // Only the 117-byte PKCS#1 case succeeds. It is not 20 bytes, so it is signed unwrapped and
    // recovers unchanged.
    if (c.rv == CKR_OK) {
      EXPECT_EQ(data, recover(signature));
    }
  }
}

TEST_F(RsaOpsTest, RawOperationOnAFullBlock) {
  Bytes block(128, 0x00);
  block[127] = 0x02;  // below the modulus
  // Exactly the modulus length is what the raw scheme takes.
  Bytes signature = sign(MechScheme::rsaX509, block);
  EXPECT_EQ(128u, signature.size());
}

TEST_F(RsaOpsTest, DigestsInOneOrSeveralParts) {
  const std::string abc = "abc";
  unsigned char expected[20];
  // The reference value comes from OpenSSL's one-shot SHA1, independent of the helpers under test.
  SHA1(reinterpret_cast<const unsigned char*>(abc.data()), abc.size(), expected);
  MdPtr sha1(EVP_MD_fetch(osslLibCtx(), "SHA1", nullptr));
  unsigned char one[EVP_MAX_MD_SIZE], split[EVP_MAX_MD_SIZE];
  std::size_t oneLength = 0, splitLength = 0;
  MdCtxPtr digest = digestStart(sha1.get());
  ASSERT_TRUE(digestAdd(digest.get(), abc.data(), 3) && digestFinish(digest.get(), one, &oneLength));
  // A fresh context, so the split run shares no state with the first.
  digest = digestStart(sha1.get());
  ASSERT_TRUE(digestAdd(digest.get(), "a", 1) && digestAdd(digest.get(), "bc", 2) &&
              digestFinish(digest.get(), split, &splitLength));
  EXPECT_EQ(Bytes(expected, expected + 20), Bytes(one, one + oneLength));
  EXPECT_EQ(Bytes(expected, expected + 20), Bytes(split, split + splitLength));
  // A null digest gives no context rather than one that fails later.
  EXPECT_EQ(nullptr, digestStart(nullptr));
}

TEST_F(RsaOpsTest, GeneratedKeysUseExponent65537) {
  // A 512-bit key gives an rsaSize of 64 bytes.
  PkeyPtr key = rsaGenerate(512);
  ASSERT_NE(nullptr, key);
  BIGNUM* e = nullptr;
  // "e" is OpenSSL's name for the public exponent. The call allocates the BIGNUM, which BN_free
  // releases.
  ASSERT_TRUE(EVP_PKEY_get_bn_param(key.get(), "e", &e));
  EXPECT_EQ(65537u, BN_get_word(e));
  BN_free(e);
  EXPECT_EQ(64u, rsaSize(key.get()));
}

}  // namespace
}  // namespace zud
