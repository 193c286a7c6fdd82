// A store test with the helpers the object functions' tests share: one
// token in slot 200, searches and attribute reads through the interface.
#pragma once

#include <string>
#include <vector>

#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text);
Bytes ulongBytes(CK_ULONG value);
// The modulus of an RSA key, big-endian.
Bytes modulusOf(EVP_PKEY* key);

// The eight RSA components of a key as a creation template wants them, in
// the order n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p.
struct RsaComponents {
  explicit RsaComponents(EVP_PKEY* key);
  std::vector<Bytes> values;
  // Template entries for the public key (n, e) or the private key (all eight).
  std::vector<CK_ATTRIBUTE> publicEntries();
  std::vector<CK_ATTRIBUTE> privateEntries();
};

class ObjectTest : public StoreTest {
 protected:
  // One token, laid out by `build`, listed as slot 200. It has a private
  // key index, without which its data objects would not be loaded.
  template <class Build>
  void makeToken(Build&& build) {
    {
      TokenBuilder token(tokenDir("t"));
      token.ensureIndex("index");
      token.ensureIndex("private.key.index");
      build(token);
    }
    configure({{"T", tokenDir("t")}});
    ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  }
  void makeEmptyToken() {
    makeToken([](TokenBuilder&) {});
  }
  // C_Finalize and the first listing again.
  void restart();

  // Every handle a whole search with `search` returns.
  std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> search);
  std::vector<CK_OBJECT_HANDLE> findClass(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass);
  // The single object of that class; fails the test when there are others.
  CK_OBJECT_HANDLE onlyOfClass(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass);

  // Reads one attribute: its result, and the value when there is one
  // (length CK_UNAVAILABLE_INFORMATION gives `unavailable`).
  CK_RV read(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Bytes& value,
             bool& unavailable);
  // The value of an attribute that must be there.
  Bytes value(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);

  CK_RV create(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> entries, CK_OBJECT_HANDLE& object);
};

}  // namespace zudtest
