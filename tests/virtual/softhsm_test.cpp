// zudVP11 with SoftHSM2, a Cryptoki module we did not write, configured as a
// foreign module: listing, login, key generation and a signature that
// OpenSSL verifies. Skipped when SoftHSM2 is not installed.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/rsa_check.h"
#include "tests/support/token_builder.h"
#include "tests/virtual/virtual_fixture.h"

namespace zudtest {
namespace {

const char* const softhsmModule = "/usr/lib/softhsm/libsofthsm2.so";

CK_UTF8CHAR_PTR text(const char* s) { return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(s)); }

// A SoftHSM2 store in a temporary directory with one token per label, each
// with the user PIN "1234".
class SoftHsmTest : public VirtualTest {
 protected:
  void SetUp() override {
    if (std::system("command -v softhsm2-util >/dev/null 2>&1") != 0 || !fileExists(softhsmModule)) {
      GTEST_SKIP() << "SoftHSM2 is not installed";
    }
    VirtualTest::SetUp();
    const std::string tokens = store_.file("tokens");
    ASSERT_EQ(0, std::system(("mkdir -p '" + tokens + "'").c_str()));
    writeFile(store_.file("softhsm2.conf"), "directories.tokendir = " + tokens + "\nobjectstore.backend = file\n");
    ::setenv("SOFTHSM2_CONF", store_.file("softhsm2.conf").c_str(), 1);
    for (const char* label : {"Alpha", "Beta"}) {
      const std::string command =
          std::string("softhsm2-util --init-token --free --label ") + label + " --pin 1234 --so-pin 5678 >/dev/null";
      ASSERT_EQ(0, std::system(command.c_str()));
    }
  }
  void TearDown() override {
    if (IsSkipped()) return;
    VirtualTest::TearDown();
    ::unsetenv("SOFTHSM2_CONF");
  }

  // The first listed slot whose token carries `label`.
  CK_SLOT_ID slotOf(const std::string& label) {
    for (CK_SLOT_ID slot : slots(CK_TRUE)) {
      CK_TOKEN_INFO info;
      if (p11()->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
      std::string name(reinterpret_cast<char*>(info.label), sizeof info.label);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name == label) return slot;
    }
    ADD_FAILURE() << "no token " << label;
    return ~0UL;
  }

  TempDir store_;
};

// An RSA key pair made on the token; returns the handles.
void generateKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE& publicKey,
                     CK_OBJECT_HANDLE& privateKey) {
  CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG bits = 2048;
  CK_BYTE exponent[] = {1, 0, 1};
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                   {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                                   {CKA_VERIFY, &yes, sizeof yes}};
  CK_ATTRIBUTE privateTemplate[] = {{CKA_SIGN, &yes, sizeof yes}, {CKA_PRIVATE, &yes, sizeof yes}};
  ASSERT_RV(CKR_OK, p11->C_GenerateKeyPair(session, &mechanism, publicTemplate, 3, privateTemplate, 2, &publicKey,
                                           &privateKey));
}

// Checks a SHA256-RSA-PKCS signature with OpenSSL and the public key read
// through the module.
bool opensslVerifies(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
                     const std::string& data, const std::vector<CK_BYTE>& signature) {
  CK_BYTE modulus[512], exponent[16];
  CK_ATTRIBUTE attributes[] = {{CKA_MODULUS, modulus, sizeof modulus},
                               {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
  if (p11->C_GetAttributeValue(session, publicKey, attributes, 2) != CKR_OK) return false;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_bin2bn(modulus, attributes[0].ulValueLen, nullptr), BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_bin2bn(exponent, attributes[1].ulValueLen, nullptr), BN_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> verify(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(verify.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// How a module is asked for a PKCS#1 v1.5 signature over SHA-256: SoftHSM2
// hashes the data itself (CKM_SHA256_RSA_PKCS) and verifies the same way;
// zudP11 signs the SHA-256 DigestInfo as given (CKM_RSA_PKCS). OpenSSL
// checks either with the public key read through the module.
enum class Signing { hashInModule, digestInfoGiven };

// Logs in on the token, makes a key pair, signs through the module, and
// has OpenSSL (and a module that hashes itself) verify the signature.
void signAndVerify(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, const char* pin, Signing way = Signing::hashInModule) {
  CK_SESSION_HANDLE session = 0;
  ASSERT_RV(CKR_OK, p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
  CK_SESSION_INFO info{};
  ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
  EXPECT_EQ(slot, info.slotID);
  EXPECT_RV(CKR_PIN_INCORRECT, p11->C_Login(session, CKU_USER, text("0000"), 4));
  ASSERT_RV(CKR_OK, p11->C_Login(session, CKU_USER, text(pin), std::strlen(pin)));
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  generateKeyPair(p11, session, publicKey, privateKey);

  const std::string data = "signed through the multiplexer";
  std::vector<CK_BYTE> input(data.begin(), data.end());
  CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  if (way == Signing::digestInfoGiven) {
    input = digestInfo("SHA256", digestOf("SHA256", data));
    mechanism.mechanism = CKM_RSA_PKCS;
  }
  std::vector<CK_BYTE> signature(256);
  CK_ULONG length = signature.size();
  ASSERT_RV(CKR_OK, p11->C_SignInit(session, &mechanism, privateKey));
  ASSERT_RV(CKR_OK, p11->C_Sign(session, input.data(), input.size(), signature.data(), &length));
  signature.resize(length);
  if (way == Signing::hashInModule) {
    ASSERT_RV(CKR_OK, p11->C_VerifyInit(session, &mechanism, publicKey));
    EXPECT_RV(CKR_OK, p11->C_Verify(session, text(data.c_str()), data.size(), signature.data(), length));
  }
  EXPECT_TRUE(opensslVerifies(p11, session, publicKey, data, signature));
  EXPECT_RV(CKR_OK, p11->C_Logout(session));
  EXPECT_RV(CKR_OK, p11->C_CloseSession(session));
}

TEST_F(SoftHsmTest, TokensAreListedAndSignWithAGeneratedKey) {
  start({softhsmModule});
  EXPECT_EQ(3u, slots(CK_TRUE).size());  // the two tokens and SoftHSM2's free slot
  for (const char* label : {"Alpha", "Beta"}) {
    SCOPED_TRACE(label);
    signAndVerify(p11(), slotOf(label), "1234");
  }
  const std::string text = logAfterFinalize();
  EXPECT_NE(std::string::npos,
            text.find("\nC_Login: login " + std::string(softhsmModule) + " module returns rc = 160\n"));
  EXPECT_EQ(std::string::npos, text.find("1234"));
}

// Both modules load and initialise, and their slots form one list: the
// zudP11 token next to SoftHSM2's two tokens and its free slot.
TEST_F(SoftHsmTest, ZudP11AndSoftHsmListTogether) {
  const std::string personal = home_.file("Personal");
  ASSERT_EQ(0, std::system(("mkdir -p '" + personal + "'").c_str()));
  writeFile(home_.file("zudP11.cfg"), "TOKID=Personal,TOKPATH=" + personal + "\n");
  start({ZUD_MODULE_PATH, softhsmModule});
  CK_INFO info;
  ASSERT_RV(CKR_OK, p11()->C_GetInfo(&info));
  EXPECT_EQ(4u, slots(CK_TRUE).size());
  for (const char* label : {"Personal", "Alpha", "Beta"}) {
    SCOPED_TRACE(label);
    CK_SLOT_ID slot = slotOf(label);
    CK_SESSION_HANDLE session = 0;
    ASSERT_RV(CKR_OK, p11()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_OK, p11()->C_CloseSession(session));
  }
  const std::string text = logAfterFinalize();
  EXPECT_NE(std::string::npos,
            text.find("C_Initialize: loading " + std::string(ZUD_MODULE_PATH) + " completed with success\n"));
  EXPECT_NE(std::string::npos,
            text.find("C_Initialize: loading " + std::string(softhsmModule) + " completed with success\n"));
  EXPECT_TRUE(fileExists(home_.file("zudP11.log")));
}

// A zudP11 token "Personal", whose PIN "1234" its stored key proves, next
// to the SoftHSM2 tokens: each module generates a pair and signs through
// zudVP11.
TEST_F(SoftHsmTest, SignsOnATokenOfEachModule) {
  const std::string personal = home_.file("Personal");
  {
    TokenBuilder token(personal);
    token.ensureIndex("index");
    token.addPrivateKey(testKey(0), "1234", "stored");
  }
  writeFile(home_.file("zudP11.cfg"), "TOKID=Personal,TOKPATH=" + personal + "\n");
  start({ZUD_MODULE_PATH, softhsmModule});
  {
    SCOPED_TRACE("Personal");
    signAndVerify(p11(), slotOf("Personal"), "1234", Signing::digestInfoGiven);
  }
  {
    SCOPED_TRACE("Alpha");
    signAndVerify(p11(), slotOf("Alpha"), "1234");
  }
}

}  // namespace
}  // namespace zudtest
