/*
 * Tests dumpTemplate, which writes a CK_ATTRIBUTE array to the trace log. traceOpen at level 5
 * routes the trace into a temporary file, and the file is read back only after traceClose. The
 * expected text shows which entries get a value line, how bytes are printed, and that private-key
 * components are masked.
 */
#include <gtest/gtest.h>

#include "common/trace.h"
#include "module/core/template_dump.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

TEST(TemplateDump, WritesOneBlockPerEntry) {
  zudtest::TempDir dir;
  traceOpen(5, dir.file("log").c_str());
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_BBOOL yes = CK_TRUE;
  CK_BYTE label[] = {'A', 'b'};
  CK_ULONG keyType = CKK_RSA;
  CK_ATTRIBUTE entries[] = {
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_TOKEN, &yes, 1},
      {CKA_PRIVATE, &yes, 0},  // no room: no value line
      {CKA_LABEL, label, sizeof label},
      {CKA_ID, nullptr, 5},  // length only
      {CKA_KEY_TYPE, &keyType, 2},  // too short to read
      {CKA_VERIFY, &yes, 1},
      {CKA_START_DATE, nullptr, 0},
  };
  dumpTemplate(entries, sizeof entries / sizeof entries[0]);
  traceClose();
  // Byte values print as a nibble dump: high nibbles on one line, low nibbles on the next, then
  // the characters. So 'A' (0x41) and 'b' (0x62) give "46", "12" and "Ab". The two-byte key type
  // prints nothing, and CKA_START_DATE is reported by its number, 272.
  EXPECT_EQ(
      "template size is 8\n"
      "\tfor CKA_CLASS 1\n"
      "\tCKA_TOKEN 1\n"
      "\tCKA_PRIVATE ulValueLen is 0\n"
      "\tCKA_LABEL ulValueLen is 2\n"
      "46\n12\nAb\n\n"
      "\tCKA_ID ulValueLen is 5\n"
      "\tCKA_VERIFY ulValueLen is 1\n"
      "\t1\n"
      "\tinvalid attribute type 272\n",
      zudtest::readFile(dir.file("log")));
}

TEST(TemplateDump, PrivateKeyComponentsAreNotWritten) {
  zudtest::TempDir dir;
  traceOpen(5, dir.file("log").c_str());
  CK_BYTE modulus[] = {0xC1, 0x01};
  CK_BYTE secret[] = {0xAB, 0xCD};
  CK_ATTRIBUTE entries[] = {{CKA_MODULUS, modulus, 2},      {CKA_PRIVATE_EXPONENT, secret, 2},
                            {CKA_PRIME_1, secret, 2},       {CKA_PRIME_2, secret, 2},
                            {CKA_EXPONENT_1, secret, 2},    {CKA_EXPONENT_2, secret, 2},
                            {CKA_COEFFICIENT, secret, 2}};
  dumpTemplate(entries, 7);
  traceClose();
  const std::string log = zudtest::readFile(dir.file("log"));
  // The modulus bytes C1 01 print as high nibbles "C0" and low nibbles "11".
  EXPECT_NE(std::string::npos, log.find("\tCKA_MODULUS ulValueLen is 2\nC0\n11\n"));
  for (const char* name : {"CKA_PRIVATE_EXPONENT", "CKA_PRIME_1", "CKA_PRIME_2", "CKA_EXPONENT_1", "CKA_EXPONENT_2",
                           "CKA_COEFFICIENT"}) {
    SCOPED_TRACE(name);
    // Each private component shows its length and "****" in place of its bytes.
    EXPECT_NE(std::string::npos, log.find(std::string("\t") + name + " ulValueLen is 2\n****\n"));
  }
  // The secret bytes AB CD would have printed as the nibble lines "AC" and "BD".
  EXPECT_EQ(std::string::npos, log.find("AC\nBD")) << "no secret byte in the log";
}

}  // namespace
}  // namespace zud
