// Slots and tokens as an application sees them.
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "tests/support/store_fixture.h"

namespace zudtest {
namespace {

using SlotTokenTest = StoreTest;

// Blank-pads text to size, the way PKCS #11 fills fixed-width text fields; size must be at least
// text.size(), so padded("First", 32) is "First" followed by 27 spaces.
std::string padded(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), ' '); }

TEST_F(SlotTokenTest, ConfiguredTokensBecomeSlotsFrom200) {
  // Both directories exist before configure, so both tokens are present and counted with CK_TRUE.
  std::filesystem::create_directories(tokenDir("first"));
  std::filesystem::create_directories(tokenDir("second"));
  configure({{"First", tokenDir("first")}, {"Second", tokenDir("second")}});
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));

  // Counting assigns nothing: every id is invalid until a listing with a buffer.
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotList(CK_TRUE, nullptr, &count));
  EXPECT_EQ(2u, count);
  CK_SLOT_INFO slot;
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetSlotInfo(200, &slot));

  CK_SLOT_ID ids[2] = {};
  count = 1;
  // One place for two slots gives CKR_BUFFER_TOO_SMALL, and the test expects count to stay at 1
  // rather than be raised to 2.
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_GetSlotList(CK_TRUE, ids, &count));
  EXPECT_EQ(1u, count);
  count = 2;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotList(CK_TRUE, ids, &count));
  ASSERT_EQ(2u, count);
  // Ids follow configuration order from 200: First is 200 and Second is 201.
  EXPECT_EQ(200u, ids[0]);
  EXPECT_EQ(201u, ids[1]);

  ASSERT_RV(CKR_OK, p11()->C_GetSlotInfo(201, &slot));
  // Descriptions and labels are blank-padded to their full width, 64 bytes here and 32 for the
  // other fields.
  EXPECT_EQ(padded("Second", 64), field(slot.slotDescription, 64));
  EXPECT_EQ(padded("Dorvane S.p.A", 32), field(slot.manufacturerID, 32));
  // A configured token counts as removable, and CKF_TOKEN_PRESENT is set because its directory
  // exists.
  EXPECT_EQ(CKF_REMOVABLE_DEVICE | CKF_TOKEN_PRESENT, slot.flags);

  CK_TOKEN_INFO token;
  ASSERT_RV(CKR_OK, p11()->C_GetTokenInfo(200, &token));
  EXPECT_EQ(padded("First", 32), field(token.label, 32));
  EXPECT_EQ(padded("Dorvane S.p.A", 32), field(token.manufacturerID, 32));
  // The model fills all 16 bytes, so no padding is expected.
  EXPECT_EQ("Korvalithane 2.0", field(token.model, 16));
  const std::string firstSerial = field(token.serialNumber, 16);
  // The serial holds only upper-case hex digits; its value is checked in
  // SerialNumbersComeFromTheTokenDirectory.
  EXPECT_EQ(std::string::npos, firstSerial.find_first_not_of("0123456789ABCDEF")) << firstSerial;
  EXPECT_EQ(0x40Cu, token.flags);  // login required, user PIN and token initialised
  EXPECT_EQ(4u, token.ulMinPinLen);
  EXPECT_EQ(8u, token.ulMaxPinLen);
  EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, token.ulSessionCount);
  EXPECT_EQ(1, token.hardwareVersion.major);
  // 202 lies past the two configured slots.
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetTokenInfo(202, &token));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetTokenInfo(200, nullptr));

  // A new module session numbers the slots from 200 again.
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  configure({{"Second", tokenDir("second")}});
  // Second alone takes 200 now rather than its earlier 201, so ids depend on the configuration
  // read by each module session.
  std::vector<CK_SLOT_ID> again = initializeAndList();
  EXPECT_EQ(std::vector<CK_SLOT_ID>{200}, again);
}

TEST_F(SlotTokenTest, MissingDirectoryIsAnAbsentToken) {
  configure({{"Later", tokenDir("later")}});
  // With CK_TRUE the absent token is not listed; CK_FALSE below still lists its slot.
  EXPECT_TRUE(initializeAndList(CK_TRUE).empty());
  std::vector<CK_SLOT_ID> all;
  CK_SLOT_ID ids[2];
  CK_ULONG count = 2;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotList(CK_FALSE, ids, &count));
  ASSERT_EQ(1u, count);
  CK_SLOT_INFO slot;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotInfo(200, &slot));
  // While the directory is missing the slot lacks CKF_TOKEN_PRESENT, so token info and sessions
  // are refused.
  EXPECT_EQ(CKF_REMOVABLE_DEVICE, slot.flags);
  CK_TOKEN_INFO token;
  EXPECT_RV(CKR_TOKEN_NOT_PRESENT, p11()->C_GetTokenInfo(200, &token));
  CK_SESSION_HANDLE h;
  EXPECT_RV(CKR_TOKEN_NOT_PRESENT, p11()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h));

  // C_GetSlotInfo notices the new directory without a new C_Initialize, so presence is checked
  // again on each call.
  std::filesystem::create_directories(tokenDir("later"));
  ASSERT_RV(CKR_OK, p11()->C_GetSlotInfo(200, &slot));
  EXPECT_EQ(CKF_REMOVABLE_DEVICE | CKF_TOKEN_PRESENT, slot.flags);
}

// A directory too long for the token's file names is never a present token,
// even when it exists.
TEST_F(SlotTokenTest, OverlongDirectoryIsNeverPresent) {
  // Components of 21 characters ("/" and 20 'd') are added until the path has at least 245; a
  // 40-character home, for example, gets 10 of them and ends at 250.
  std::string dir = home_.path();
  while (dir.size() < 245) dir += "/" + std::string(20, 'd');
  std::filesystem::create_directories(dir);
  configure({{"Long", dir}});
  EXPECT_TRUE(initializeAndList(CK_TRUE).empty());
  CK_SLOT_ID id = 0;
  CK_ULONG count = 1;
  // The slot still exists and is listed with CK_FALSE; only presence is denied.
  ASSERT_RV(CKR_OK, p11()->C_GetSlotList(CK_FALSE, &id, &count));
  CK_SLOT_INFO slot;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotInfo(id, &slot));
  EXPECT_EQ(CKF_REMOVABLE_DEVICE, slot.flags);
  CK_SESSION_HANDLE h;
  EXPECT_RV(CKR_TOKEN_NOT_PRESENT, p11()->C_OpenSession(id, CKF_SERIAL_SESSION, nullptr, nullptr, &h));
}

TEST_F(SlotTokenTest, IdsThatAgreeInTheirFirst32CharactersShareASlot) {
  const std::string prefix(32, 'P');
  std::filesystem::create_directories(tokenDir("a"));
  std::filesystem::create_directories(tokenDir("b"));
  // The two long ids differ only after 32 characters, so the module sees one id twice; Other
  // shares directory a but gets a slot of its own.
  configure({{prefix + "-one", tokenDir("a")}, {prefix + "-two", tokenDir("b")}, {"Other", tokenDir("a")}});
  // There is one entry per configuration line, so 200 appears twice and Other takes the next id,
  // 201.
  EXPECT_EQ((std::vector<CK_SLOT_ID>{200, 200, 201}), initializeAndList());
}

// Comments, blank lines and a line that cannot be read take no slot; the
// log says which line was skipped and why.
TEST_F(SlotTokenTest, ForgivingConfigurationKeepsTheSlotsOfTheGoodLines) {
  // The comment, the blank lines and the TOKID=B line without TOKPATH take no slot; A and the
  // spaced-out C line remain, with C as 201.
  writeFile(home_.file("zudP11.cfg"),
            "# my tokens\nTOKID=A,TOKPATH=/tmp\n\nTOKID=B\n TOKID = C , TOKPATH = /tmp \r\n\n");
  const std::vector<CK_SLOT_ID> ids = initializeAndList();
  ASSERT_EQ((std::vector<CK_SLOT_ID>{200, 201}), ids);
  CK_TOKEN_INFO token;
  ASSERT_RV(CKR_OK, p11()->C_GetTokenInfo(201, &token));
  // Spaces around keys and values and the trailing carriage return are dropped, leaving the label
  // exactly C.
  EXPECT_EQ(padded("C", 32), field(token.label, 32));
  // A null count pointer is refused even when no list is asked for.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetSlotList(CK_FALSE, nullptr, nullptr));
  EXPECT_NE(std::string::npos, log().find("line 4 cannot be read (no TOKPATH=), skipped")) << log();
}

// The serial number tells token directories apart and stays the same
// across module sessions; the all-zero number of old is gone.
TEST_F(SlotTokenTest, SerialNumbersComeFromTheTokenDirectory) {
  std::filesystem::create_directories(tokenDir("one"));
  std::filesystem::create_directories(tokenDir("two"));
  // A and C name one directory under different ids, so they get separate slots but must show the
  // same serial.
  configure({{"A", tokenDir("one")}, {"B", tokenDir("two")}, {"C", tokenDir("one")}});
  // Each call initialises, reads the serial of every listed slot and finalises, so it can run
  // twice to compare two module sessions.
  auto serials = [&] {
    std::vector<std::string> result;
    for (CK_SLOT_ID id : initializeAndList()) {
      CK_TOKEN_INFO token;
      EXPECT_RV(CKR_OK, p11()->C_GetTokenInfo(id, &token));
      result.push_back(field(token.serialNumber, 16));
    }
    EXPECT_RV(CKR_OK, p11()->C_Finalize(nullptr));
    return result;
  };
  const std::vector<std::string> first = serials();
  ASSERT_EQ(3u, first.size());
  EXPECT_NE(first[0], first[1]) << "two directories";
  EXPECT_EQ(first[0], first[2]) << "one directory under two labels";
  EXPECT_NE("0000000000000000", first[0]);
  EXPECT_EQ(first, serials()) << "after a restart";
}

TEST_F(SlotTokenTest, MechanismListTellsWhatWorks) {
  std::filesystem::create_directories(tokenDir("t"));
  configure({{"T", tokenDir("t")}});
  initializeAndList();
  const std::vector<CK_MECHANISM_TYPE> expected = {
      CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS, CKM_RSA_X_509, CKM_RSA_PKCS_OAEP, CKM_RSA_PKCS_PSS,
      CKM_SHA1_RSA_PKCS, CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS,
      CKM_SHA1_RSA_PKCS_PSS, CKM_SHA224_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS_PSS, CKM_SHA384_RSA_PKCS_PSS,
      CKM_SHA512_RSA_PKCS_PSS, CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_ECDSA_SHA1, CKM_ECDSA_SHA224,
      CKM_ECDSA_SHA256, CKM_ECDSA_SHA384, CKM_ECDSA_SHA512, CKM_SHA_1, CKM_SHA224, CKM_SHA256, CKM_SHA384,
      CKM_SHA512};
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_GetMechanismList(200, nullptr, &count));
  // The order of the list is fixed, since the whole vector is compared below.
  ASSERT_EQ(expected.size(), count);
  std::vector<CK_MECHANISM_TYPE> types(count);
  count = 2;
  // As with slots, a buffer that is too small gives CKR_BUFFER_TOO_SMALL, and the test expects
  // count to stay at 2.
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_GetMechanismList(200, types.data(), &count));
  EXPECT_EQ(2u, count);
  count = types.size();
  ASSERT_RV(CKR_OK, p11()->C_GetMechanismList(200, types.data(), &count));
  EXPECT_EQ(expected, types);

  // Key sizes are in bits; digests report 0 for both bounds, and mechanisms outside the list must
  // be refused.
  constexpr CK_FLAGS signVerify = CKF_SIGN | CKF_VERIFY, encryptDecrypt = CKF_ENCRYPT | CKF_DECRYPT;
  constexpr CK_FLAGS ec = CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS;
  const struct {
    CK_MECHANISM_TYPE type;
    CK_RV rv;
    CK_ULONG min, max;
    CK_FLAGS flags;
  } cases[] = {{CKM_RSA_PKCS, CKR_OK, 512, 16384, signVerify | encryptDecrypt},
               {CKM_RSA_X_509, CKR_OK, 512, 16384, signVerify | encryptDecrypt},
               {CKM_RSA_PKCS_OAEP, CKR_OK, 512, 16384, encryptDecrypt},
               {CKM_RSA_PKCS_PSS, CKR_OK, 512, 16384, signVerify},
               {CKM_SHA256_RSA_PKCS, CKR_OK, 512, 16384, signVerify},
               {CKM_SHA512_RSA_PKCS_PSS, CKR_OK, 512, 16384, signVerify},
               // Key-pair generation: the sizes C_GenerateKeyPair accepts.
               {CKM_RSA_PKCS_KEY_PAIR_GEN, CKR_OK, 512, 4096, CKF_GENERATE_KEY_PAIR},
               {CKM_SHA_1, CKR_OK, 0, 0, CKF_DIGEST},
               {CKM_SHA384, CKR_OK, 0, 0, CKF_DIGEST},
               // EC: P-256 to P-521.
               {CKM_EC_KEY_PAIR_GEN, CKR_OK, 256, 521, ec | CKF_GENERATE_KEY_PAIR},
               {CKM_ECDSA, CKR_OK, 256, 521, ec | signVerify},
               {CKM_ECDSA_SHA384, CKR_OK, 256, 521, ec | signVerify},
               {CKM_MD5, CKR_MECHANISM_INVALID, 0, 0, 0},
               {CKM_ECDH1_DERIVE, CKR_MECHANISM_INVALID, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(zud::ckmName(c.type));
    CK_MECHANISM_INFO info{};
    EXPECT_RV(c.rv, p11()->C_GetMechanismInfo(200, c.type, &info));
    // For a refused mechanism the info struct is not checked.
    if (c.rv != CKR_OK) continue;
    EXPECT_EQ(c.min, info.ulMinKeySize);
    EXPECT_EQ(c.max, info.ulMaxKeySize);
    EXPECT_EQ(c.flags, info.flags);
  }
  // Only one token is configured, so 201 is no slot.
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetMechanismList(201, nullptr, &count));
}

// Root may write anywhere: the read-only token is tried by an unprivileged
// process.
TEST_F(SlotTokenTest, ReadOnlyTokenIsWriteProtected) {
  std::filesystem::create_directories(tokenDir("ro"));
  writeFile(tokenDir("ro") + "/index", "item=  0\r\n");
  configure({{"ReadOnly", tokenDir("ro")}});
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(tokenDir("ro").c_str(), 0555);
  // The chmod calls above make the home traversable and the token directory read-only for the
  // unprivileged process. The lambda runs there and returns the name of the first step that went
  // wrong, or an empty string when all steps passed.
  std::string failure = asUnprivileged([this]() -> std::string {
    CK_FUNCTION_LIST_PTR f = p11();
    if (f->C_Initialize(nullptr) != CKR_OK) return "C_Initialize";
    CK_SLOT_ID id = 0;
    CK_ULONG count = 1;
    // Exactly one present token is expected, at 200.
    if (f->C_GetSlotList(CK_TRUE, &id, &count) != CKR_OK || count != 1 || id != 200) return "C_GetSlotList";
    CK_TOKEN_INFO token;
    if (f->C_GetTokenInfo(200, &token) != CKR_OK) return "C_GetTokenInfo";
    // 0x40E is the 0x40C of a writable token plus the standard CKF_WRITE_PROTECTED bit, 0x2.
    if (token.flags != 0x40E) return "token flags " + std::to_string(token.flags);
    CK_SESSION_HANDLE h = 0;
    // A read-write session is asked for and opened, yet its state must turn out read-only.
    if (f->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK) return "open";
    CK_SESSION_INFO info;
    f->C_GetSessionInfo(h, &info);
    if (info.state != CKS_RO_PUBLIC_SESSION) return "state " + std::to_string(info.state);
    // No "tokauth" and no keys: any PIN is taken, and nothing is written.
    CK_UTF8CHAR pin[] = "any1";
    if (CK_RV rv = f->C_Login(h, CKU_USER, pin, 4)) return std::string("C_Login ") + zud::ckrName(rv);
    f->C_GetSessionInfo(h, &info);
    if (info.state != CKS_RO_USER_FUNCTIONS) return "logged-in state " + std::to_string(info.state);
    CK_UTF8CHAR next[] = "next";
    // Changing the PIN would write to the token, so it is refused.
    if (f->C_SetPIN(h, pin, 4, next, 4) != CKR_TOKEN_WRITE_PROTECTED) return "C_SetPIN";
    f->C_Finalize(nullptr);
    return "";
  });
  ::chmod(tokenDir("ro").c_str(), 0755);
  // The result is checked only after the directory is writable again, so a failing step does not
  // leave it read-only.
  EXPECT_EQ("", failure);
  // The login created no tokauth file.
  EXPECT_FALSE(fileExists(tokenDir("ro") + "/tokauth"));
}

}  // namespace
}  // namespace zudtest
