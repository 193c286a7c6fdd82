/*
 * Tests createScan, which checks an object-creation template by class. On success it leaves, in a
 * CreateTemplate, pointers to the entries it will use. Class values, types and a 4-byte
 * placeholder value live at namespace scope, so the attribute entries can point at them through
 * every case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ck_names.h"
#include "module/store/create_template.h"

namespace zud {
namespace {

// These are not const because CK_ATTRIBUTE::pValue is a non-const pointer. CKO_HW_FEATURE serves
// as a class the scanner rejects.
CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE, publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY,
                dataClass = CKO_DATA, secretClass = CKO_SECRET_KEY, otherClass = CKO_HW_FEATURE;
CK_CERTIFICATE_TYPE x509 = CKC_X_509, wtls = CKC_WTLS;
CK_KEY_TYPE rsa = CKK_RSA, dsa = CKK_DSA;
CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
// These four bytes stand for every value whose content the cases do not check.
unsigned char bytes[4] = {1, 2, 3, 4};

CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG length) { return {type, value, length}; }
// The class is taken by reference, so the entry points at the caller's variable and not at a
// temporary.
CK_ATTRIBUTE cls(CK_OBJECT_CLASS& c) { return attr(CKA_CLASS, &c, sizeof c); }
CK_ATTRIBUTE some(CK_ATTRIBUTE_TYPE type) { return attr(type, bytes, sizeof bytes); }

// An RSA private key with all eight of its components. The last one is the coefficient, which one
// case drops.
std::vector<CK_ATTRIBUTE> privateKeyTemplate() {
  return {cls(privateClass), some(CKA_MODULUS), some(CKA_PUBLIC_EXPONENT), some(CKA_PRIVATE_EXPONENT),
          some(CKA_PRIME_1), some(CKA_PRIME_2), some(CKA_EXPONENT_1), some(CKA_EXPONENT_2), some(CKA_COEFFICIENT)};
}

TEST(CreateTemplate, ChecksByClass) {
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE> entries;
    CK_RV rv;
  };
  std::vector<CK_ATTRIBUTE> privateWithEncrypt = privateKeyTemplate();
  privateWithEncrypt.push_back(attr(CKA_ENCRYPT, &yes, 1));
  std::vector<CK_ATTRIBUTE> privateWithoutCoefficient = privateKeyTemplate();
  privateWithoutCoefficient.pop_back();
  // Expected results: a missing or unknown class gives CKR_TEMPLATE_INCONSISTENT. An attribute
  // foreign to the class gives CKR_ATTRIBUTE_TYPE_INVALID. A wrong value for a known attribute (a
  // non-X.509 certificate, CKA_TOKEN false, a non-RSA public key) gives
  // CKR_ATTRIBUTE_VALUE_INVALID. A missing or empty required value gives CKR_TEMPLATE_INCOMPLETE.
  // A secret key accepts any key type.
  const Case cases[] = {
      {"certificate", {cls(certificateClass), some(CKA_VALUE), attr(CKA_CERTIFICATE_TYPE, &x509, sizeof x509)},
       CKR_OK},
      {"no class", {some(CKA_VALUE)}, CKR_TEMPLATE_INCONSISTENT},
      {"unknown class", {cls(otherClass)}, CKR_TEMPLATE_INCONSISTENT},
      {"certificate type", {cls(certificateClass), some(CKA_VALUE), attr(CKA_CERTIFICATE_TYPE, &wtls, sizeof wtls)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"certificate with a date", {cls(certificateClass), some(CKA_VALUE), some(CKA_START_DATE)},
       CKR_ATTRIBUTE_TYPE_INVALID},
      {"session object", {cls(certificateClass), some(CKA_VALUE), attr(CKA_TOKEN, &no, 1)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"token object", {cls(certificateClass), some(CKA_VALUE), attr(CKA_TOKEN, &yes, 1)}, CKR_OK},
      {"certificate without value", {cls(certificateClass), some(CKA_LABEL)}, CKR_TEMPLATE_INCOMPLETE},
      {"certificate with empty value", {cls(certificateClass), attr(CKA_VALUE, nullptr, 0)}, CKR_TEMPLATE_INCOMPLETE},
      {"public key", {cls(publicClass), some(CKA_MODULUS), some(CKA_PUBLIC_EXPONENT), attr(CKA_KEY_TYPE, &rsa, sizeof rsa)},
       CKR_OK},
      {"public key of another type", {cls(publicClass), attr(CKA_KEY_TYPE, &dsa, sizeof dsa)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"public key sensitive", {cls(publicClass), some(CKA_SENSITIVE)}, CKR_ATTRIBUTE_TYPE_INVALID},
      {"public key without exponent", {cls(publicClass), some(CKA_MODULUS)}, CKR_TEMPLATE_INCOMPLETE},
      {"private key", privateKeyTemplate(), CKR_OK},
      {"private key encrypting", privateWithEncrypt, CKR_ATTRIBUTE_TYPE_INVALID},
      {"private key incomplete", privateWithoutCoefficient, CKR_TEMPLATE_INCOMPLETE},
      {"data", {cls(dataClass), some(CKA_VALUE), some(CKA_APPLICATION)}, CKR_OK},
      {"data with id", {cls(dataClass), some(CKA_VALUE), some(CKA_ID)}, CKR_ATTRIBUTE_TYPE_INVALID},
      {"secret key of any type", {cls(secretClass), attr(CKA_KEY_TYPE, &dsa, sizeof dsa)}, CKR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateTemplate out;
    EXPECT_EQ(std::string(ckrName(c.rv)),
              ckrName(createScan(c.entries.data(), static_cast<CK_ULONG>(c.entries.size()), out)));
  }
}

// CKA_LABEL appears twice, and out.label must point at the later entry, index 3. The pointers
// refer into the caller's array, so `entries` must outlive `out`. A type that is absent, here
// CKA_ID, stays null.
TEST(CreateTemplate, TheLastEntryOfATypeWins) {
  unsigned char first[] = "first", second[] = "second";
  std::vector<CK_ATTRIBUTE> entries = {cls(dataClass), attr(CKA_LABEL, first, 5), some(CKA_VALUE),
                                       attr(CKA_LABEL, second, 6)};
  CreateTemplate out;
  ASSERT_EQ(CKR_OK, createScan(entries.data(), static_cast<CK_ULONG>(entries.size()), out));
  EXPECT_EQ(CKO_DATA, out.objectClass);
  EXPECT_EQ(&entries[3], out.label);
  EXPECT_EQ(&entries[2], out.value);
  EXPECT_EQ(nullptr, out.id);
}

}  // namespace
}  // namespace zud
