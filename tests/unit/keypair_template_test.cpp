#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ck_names.h"
#include "module/core/keypair_template.h"

namespace zud {
namespace {

CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
CK_KEY_TYPE rsa = CKK_RSA, ec = CKK_EC;
CK_BBOOL yes = CK_TRUE;

CK_ATTRIBUTE bitsOf(CK_ULONG& bits) { return {CKA_MODULUS_BITS, &bits, sizeof bits}; }

TEST(KeyPairTemplate, ChecksBothTemplatesAndTheSize) {
  CK_ULONG bits1024 = 1024, bits511 = 511, bits4097 = 4097, bits512 = 512, bits4096 = 4096;
  const CK_ATTRIBUTE publicClassEntry{CKA_CLASS, &publicClass, sizeof publicClass};
  const CK_ATTRIBUTE privateClassEntry{CKA_CLASS, &privateClass, sizeof privateClass};
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE> publicEntries, privateEntries;
    CK_RV scan, size;
    unsigned bits;
  };
  const Case cases[] = {
      {"1024 bits", {publicClassEntry, bitsOf(bits1024), {CKA_KEY_TYPE, &rsa, sizeof rsa}}, {privateClassEntry},
       CKR_OK, CKR_OK, 1024},
      {"lower bound", {bitsOf(bits512)}, {{CKA_SIGN, &yes, 1}}, CKR_OK, CKR_OK, 512},
      {"upper bound", {bitsOf(bits4096)}, {{CKA_TOKEN, &yes, 1}}, CKR_OK, CKR_OK, 4096},
      {"511 bits", {bitsOf(bits511)}, {{CKA_TOKEN, &yes, 1}}, CKR_OK, CKR_ATTRIBUTE_VALUE_INVALID, 0},
      {"4097 bits", {bitsOf(bits4097)}, {{CKA_TOKEN, &yes, 1}}, CKR_OK, CKR_ATTRIBUTE_VALUE_INVALID, 0},
      {"no size", {{CKA_TOKEN, &yes, 1}}, {{CKA_TOKEN, &yes, 1}}, CKR_OK, CKR_TEMPLATE_INCOMPLETE, 0},
      {"sign in public", {bitsOf(bits1024), {CKA_SIGN, &yes, 1}}, {{CKA_TOKEN, &yes, 1}}, CKR_ATTRIBUTE_TYPE_INVALID,
       CKR_OK, 0},
      {"verify in private", {bitsOf(bits1024)}, {{CKA_VERIFY, &yes, 1}}, CKR_ATTRIBUTE_TYPE_INVALID, CKR_OK, 0},
      {"private class in public", {privateClassEntry}, {{CKA_TOKEN, &yes, 1}}, CKR_TEMPLATE_INCONSISTENT, CKR_OK, 0},
      {"EC key type", {bitsOf(bits1024)}, {{CKA_KEY_TYPE, &ec, sizeof ec}}, CKR_TEMPLATE_INCONSISTENT, CKR_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPairTemplate scanned;
    CK_RV rv = keyPairScan(CKK_RSA, c.publicEntries.data(), static_cast<CK_ULONG>(c.publicEntries.size()),
                           c.privateEntries.data(), static_cast<CK_ULONG>(c.privateEntries.size()), scanned);
    EXPECT_EQ(std::string(ckrName(c.scan)), ckrName(rv));
    if (rv != CKR_OK) continue;
    unsigned bits = 0;
    EXPECT_EQ(std::string(ckrName(c.size)), ckrName(keyPairBits(scanned, bits)));
    EXPECT_EQ(c.bits, bits);
  }
}

TEST(KeyPairTemplate, LabelAndIdComeFromThePublicTemplate) {
  unsigned char publicLabel[] = "pub", privateLabel[] = "priv", id[] = {7};
  std::vector<CK_ATTRIBUTE> publicEntries = {{CKA_LABEL, publicLabel, 3}, {CKA_ID, id, 1}};
  std::vector<CK_ATTRIBUTE> privateEntries = {{CKA_LABEL, privateLabel, 4}};
  KeyPairTemplate scanned;
  ASSERT_EQ(CKR_OK, keyPairScan(CKK_RSA, publicEntries.data(), 2, privateEntries.data(), 1, scanned));
  EXPECT_EQ(&publicEntries[0], scanned.label);
  EXPECT_EQ(&publicEntries[1], scanned.id);
}

}  // namespace
}  // namespace zud
