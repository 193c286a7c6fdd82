// The result codes become process exit codes: each fits in 8 bits, none is
// 0 or a code the tools give themselves, and no two are equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "include/cryptoki.h"
#include "include/kestrune.h"
#include "kestrune/errors.h"

namespace {

constexpr std::array<int, 27> codes = {
    KESTRUNE_E_MODULE_LOAD,    KESTRUNE_E_MODULE_INIT,     KESTRUNE_E_NOT_OPEN,
    KESTRUNE_E_ARGUMENTS,      KESTRUNE_E_TOKEN_NOT_FOUND, KESTRUNE_E_SESSION,
    KESTRUNE_E_PIN_INCORRECT,  KESTRUNE_E_PIN_LOCKED,      KESTRUNE_E_P12_PASSWORD,
    KESTRUNE_E_P12_FORMAT,     KESTRUNE_E_P12_CONTENT,     KESTRUNE_E_KEY_NOT_FOUND,
    KESTRUNE_E_CERT_NOT_FOUND, KESTRUNE_E_NOT_EXTRACTABLE, KESTRUNE_E_BUFFER_TOO_SMALL,
    KESTRUNE_E_NO_MEMORY,      KESTRUNE_E_MODULE_FAILURE,  KESTRUNE_E_FILE_READ,
    KESTRUNE_E_FILE_WRITE,     KESTRUNE_E_DECRYPT,         KESTRUNE_E_ENCRYPT,
    KESTRUNE_E_MECHANISM,      KESTRUNE_E_KEY_PARAMETERS,  KESTRUNE_E_CERT_INVALID,
    KESTRUNE_E_READ_ONLY,      KESTRUNE_E_NOT_LOGGED_IN,   KESTRUNE_E_CRYPTO};

constexpr bool codesAreExitCodes() {
  constexpr int toolCodes[] = {1, 2, 5, 9, 13, 15, 17};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] < 1 || codes[i] > 255) return false;
    for (int tool : toolCodes) {
      if (codes[i] == tool) return false;
    }
    for (std::size_t j = i + 1; j < codes.size(); ++j) {
      if (codes[i] == codes[j]) return false;
    }
  }
  return true;
}

static_assert(codesAreExitCodes(), "library codes must be distinct exit codes apart from the tools' own");

TEST(KestruneCodes, AreDistinctExitCodes) { EXPECT_TRUE(codesAreExitCodes()); }

// No Cryptoki failure is reported as success, and every one gives a code
// of the table.
TEST(KestruneCodes, EveryCryptokiFailureHasACode) {
  EXPECT_EQ(KESTRUNE_OK, kestrune::kesCode(CKR_OK));
  for (CK_RV rv = 1; rv <= 0x200; ++rv) {
    SCOPED_TRACE(rv);
    const int code = kestrune::kesCode(rv);
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end());
  }
  EXPECT_EQ(KESTRUNE_E_MODULE_FAILURE, kestrune::kesCode(CKR_VENDOR_DEFINED | 7));
  EXPECT_EQ(KESTRUNE_E_PIN_INCORRECT, kestrune::kesCode(CKR_PIN_INCORRECT));
  EXPECT_EQ(KESTRUNE_E_PIN_LOCKED, kestrune::kesCode(CKR_PIN_LOCKED));
  EXPECT_EQ(KESTRUNE_E_NOT_EXTRACTABLE, kestrune::kesCode(CKR_ATTRIBUTE_SENSITIVE));
  EXPECT_EQ(KESTRUNE_E_DECRYPT, kestrune::kesCode(CKR_ENCRYPTED_DATA_INVALID));
}

}  // namespace
