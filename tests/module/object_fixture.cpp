/*
 * Shared helpers of the object tests: converters from strings, CK_ULONG values and RSA keys to
 * byte vectors, a holder that turns an RSA key's eight components into CK_ATTRIBUTE entries
 * pointing into its own storage, and ObjectTest methods wrapping C_FindObjects*,
 * C_GetAttributeValue and C_CreateObject. onlyOfClass builds on findClass, which builds on find;
 * value builds on read, which does the two-call length-then-value read; restart finalizes and
 * reinitializes the module, ending every session, so handles and logins must be taken again after
 * it.
 */
#include "tests/module/object_fixture.h"

#include <openssl/core_names.h>

#include <cstring>

#include "tests/support/test_pki.h"

namespace zudtest {

// Copies each character; no terminator is added.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Native width and byte order, the form in which the tests expect CK_ULONG attributes such as
// CKA_CLASS or CKA_MODULUS_BITS.
Bytes ulongBytes(CK_ULONG value) {
  Bytes out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

namespace {

// Same order as the parameter names in the RsaComponents constructor, so index i pairs a type with
// its value.
const CK_ATTRIBUTE_TYPE componentTypes[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                            CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT};

}  // namespace

Bytes modulusOf(EVP_PKEY* key) { return rsaComponent(key, OSSL_PKEY_PARAM_RSA_N); }

// values is filled in the order of componentTypes, modulus and exponent first.
RsaComponents::RsaComponents(EVP_PKEY* key) {
  for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
    values.push_back(rsaComponent(key, name));
  }
}

std::vector<CK_ATTRIBUTE> RsaComponents::publicEntries() {
  // The first two entries are the modulus and public exponent, so cutting the private list to two
  // gives the public one.
  std::vector<CK_ATTRIBUTE> entries = privateEntries();
  entries.resize(2);
  return entries;
}

// The entries point into values, so they are usable only while this object lives.
std::vector<CK_ATTRIBUTE> RsaComponents::privateEntries() {
  std::vector<CK_ATTRIBUTE> entries;
  for (std::size_t i = 0; i < values.size(); ++i) {
    entries.push_back(CK_ATTRIBUTE{componentTypes[i], values[i].data(), static_cast<CK_ULONG>(values[i].size())});
  }
  return entries;
}

void ObjectTest::restart() {
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  // Slot 200 must be listed again, as it was after the first initialization.
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
}

// search is taken by value so the pointers in a braced list given by the caller stay valid through
// C_FindObjectsInit.
std::vector<CK_OBJECT_HANDLE> ObjectTest::find(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> search) {
  std::vector<CK_OBJECT_HANDLE> found;
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsInit(h, search.data(), static_cast<CK_ULONG>(search.size())));
  CK_OBJECT_HANDLE batch[16];
  CK_ULONG count = 0;
  // Fetches in batches of 16 and stops at the first short batch: 20 objects take a batch of 16,
  // then one of 4; exactly 16 take one more call that returns 0.
  do {
    EXPECT_RV(CKR_OK, p11()->C_FindObjects(h, batch, 16, &count));
    found.insert(found.end(), batch, batch + count);
  } while (count == 16);
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(h));
  return found;
}

std::vector<CK_OBJECT_HANDLE> ObjectTest::findClass(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass) {
  // objectClass is a copy whose address stays valid while find runs.
  return find(h, {{CKA_CLASS, &objectClass, sizeof objectClass}});
}

CK_OBJECT_HANDLE ObjectTest::onlyOfClass(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass) {
  std::vector<CK_OBJECT_HANDLE> found = findClass(h, objectClass);
  EXPECT_EQ(1u, found.size()) << "objects of class " << objectClass;
  // Returns 0 when nothing was found; with several matches the failure is recorded and the first
  // is returned.
  return found.empty() ? 0 : found[0];
}

CK_RV ObjectTest::read(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Bytes& value,
                       bool& unavailable) {
  // The first call has a null pValue, so it only reports the length: for "alice" ulValueLen
  // becomes 5, the buffer is sized to 5 and the second call fills it.
  CK_ATTRIBUTE a{type, nullptr, 0};
  CK_RV rv = p11()->C_GetAttributeValue(h, object, &a, 1);
  // Unavailability is judged from the first call alone.
  unavailable = a.ulValueLen == CK_UNAVAILABLE_INFORMATION;
  value.clear();
  if (rv != CKR_OK || unavailable) return rv;
  value.resize(a.ulValueLen);
  a.pValue = value.data();
  return p11()->C_GetAttributeValue(h, object, &a, 1);
}

// Records a failure when the read fails or the attribute is unavailable, returning what was read,
// empty in those cases.
Bytes ObjectTest::value(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  Bytes out;
  bool unavailable = false;
  EXPECT_RV(CKR_OK, read(h, object, type, out, unavailable));
  EXPECT_FALSE(unavailable) << "attribute " << type;
  return out;
}

// entries is taken by value so a braced list built in the call stays alive while the module reads
// it.
CK_RV ObjectTest::create(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> entries, CK_OBJECT_HANDLE& object) {
  return p11()->C_CreateObject(h, entries.data(), static_cast<CK_ULONG>(entries.size()), &object);
}

}  // namespace zudtest
