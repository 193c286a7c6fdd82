// RSA keys from template components, and the longest modulus a key name takes.
#include <gtest/gtest.h>

#include <vector>

#include "module/store/mnemonic.h"
#include "module/store/rsa_components.h"

namespace zud {
namespace {

TEST(RsaComponents, KeysLongerThanTheirNameTakesAreRefused) {
  std::vector<unsigned char> exponent{0x01, 0x00, 0x01};
  // The sizes are a 1024-bit modulus, the largest keyHash accepts, and one byte more. The key is
  // built in all three cases, but keyHash must refuse the last.
  for (std::size_t bytes : {std::size_t{128}, keyHashMaxModulus, keyHashMaxModulus + 1}) {
    SCOPED_TRACE(bytes);
    // The 0xc3 fill sets the top bit, so the modulus really spans the full byte count.
    std::vector<unsigned char> modulus(bytes, 0xc3);
    CreateTemplate entries;
    CK_ATTRIBUTE n{CKA_MODULUS, modulus.data(), static_cast<CK_ULONG>(modulus.size())};
    CK_ATTRIBUTE e{CKA_PUBLIC_EXPONENT, exponent.data(), static_cast<CK_ULONG>(exponent.size())};
    entries.modulus = &n;
    entries.publicExponent = &e;
    PkeyPtr key = rsaPublicFromTemplate(entries);
    ASSERT_TRUE(key);
    std::uint32_t number = 0;
    // Only keyHash's success is checked. The number it writes is ignored.
    EXPECT_EQ(bytes <= keyHashMaxModulus, keyHash(key.get(), number));
  }
}

TEST(RsaComponents, MissingComponentsGiveNoKey) {
  CreateTemplate entries;
  // With no modulus or exponent, neither builder may return a key.
  EXPECT_FALSE(rsaPublicFromTemplate(entries));
  EXPECT_FALSE(rsaPrivateFromTemplate(entries));
}

}  // namespace
}  // namespace zud
