// A token as the module holds it: the slot's mainList loaded from the index
// files and the lists of its sessions, seen through the module's internals
// (objects are not yet searchable through the interface).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ck_names.h"
#include "module/core/sessions.h"
#include "module/core/slots.h"
#include "module/core/token.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace zud {
namespace {

using zudtest::makeCertificate;
using zudtest::testKey;
using zudtest::TokenBuilder;
using zudtest::writeFile;

struct Seen {
  std::int32_t type;
  std::string mnemonic;
  CK_OBJECT_HANDLE handle;
};

// The records of a list from its head.
std::vector<Seen> walk(const ObjectList& list) {
  std::vector<Seen> seen;
  for (ObjectNode* n = list.head; n; n = n->next) seen.push_back({n->object.type, n->object.mnemonic, n->object.handle});
  return seen;
}

std::vector<std::int32_t> types(const ObjectList& list) {
  std::vector<std::int32_t> t;
  for (const Seen& s : walk(list)) t.push_back(s.type);
  return t;
}

class TokenObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZUDP11PATH", home_.path().c_str(), 1);
    writeFile(home_.file("zudP11.cfg"), "TOKID=Token,TOKPATH=" + tokenDir() + "\n");
    ASSERT_EQ(CKR_OK, C_Initialize(nullptr));
  }
  void TearDown() override {
    C_Finalize(nullptr);
    ::unsetenv("ZUDP11PATH");
  }

  std::string tokenDir() const { return home_.path() + "/token"; }

  CK_RV listSlots() {
    CK_SLOT_ID ids[4];
    CK_ULONG count = 4;
    return C_GetSlotList(CK_FALSE, ids, &count);
  }
  SlotEntry& slot() { return *slotFindEntryBySlotId(200); }
  CK_SESSION_HANDLE open(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) {
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(CKR_OK, C_OpenSession(200, flags, nullptr, nullptr, &h));
    return h;
  }
  CK_RV login(CK_SESSION_HANDLE h, const std::string& pin) {
    return C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size());
  }

  zudtest::TempDir home_;
};

TEST_F(TokenObjectsTest, CertificatesWithKeyFilesStandForKeysWithoutAPrivateKeyIndex) {
  std::string withKey, withoutKey, standalone;
  {
    TokenBuilder token(tokenDir());
    auto c1 = makeCertificate("One", "Root", testKey(0), testKey(2));
    auto c2 = makeCertificate("Two", "Root", testKey(1), testKey(2));
    withKey = token.addCertificate(c1.get(), "one");
    withoutKey = token.addCertificate(c2.get(), "two");
    token.addPrivateKey(testKey(0), "1234", "one", /*listed=*/false);
    // Data objects and public keys listed on their own do not depend on
    // where the private keys are listed: created in such a token, they must
    // be there after the next load. A listed public key that a certificate
    // already stands for is not doubled.
    token.addData("some data", "data");
    standalone = token.addPublicKey(testKey(3), "alone");
    token.addPublicKey(testKey(0), "pair");
  }
  ASSERT_EQ(CKR_OK, listSlots());
  std::vector<Seen> seen = walk(slot().token.store.mainList);
  ASSERT_EQ(6u, seen.size());
  // Newest first: the data object, the listed public key, the derived public
  // and private key objects, then the certificates.
  EXPECT_EQ(objTypeData, seen[0].type);
  EXPECT_EQ(objTypePublicKey, seen[1].type);
  EXPECT_EQ(standalone, seen[1].mnemonic);
  EXPECT_EQ(objTypePublicKey, seen[2].type);
  EXPECT_EQ(objTypePrivateKey, seen[3].type);
  EXPECT_EQ(withKey, seen[2].mnemonic);
  EXPECT_EQ(withKey, seen[3].mnemonic);
  EXPECT_EQ(withoutKey, seen[4].mnemonic);
  EXPECT_EQ(withKey, seen[5].mnemonic);
  CK_OBJECT_HANDLE highest = std::max(seen[4].handle, seen[5].handle);
  EXPECT_GT(seen[3].handle, highest);
  EXPECT_GT(seen[2].handle, seen[3].handle);
  EXPECT_EQ(1u, slot().token.store.loadedDataObjects.size());
}

TEST_F(TokenObjectsTest, PrivateKeyIndexEvenEmptyMeansNoDerivedKeys) {
  {
    TokenBuilder token(tokenDir());
    auto c1 = makeCertificate("One", "Root", testKey(0), testKey(2));
    token.addCertificate(c1.get(), "one");
    token.addPrivateKey(testKey(0), "1234", "one", /*listed=*/false);
    token.ensureIndex("private.key.index");
  }
  ASSERT_EQ(CKR_OK, listSlots());
  EXPECT_EQ(std::vector<std::int32_t>{objTypeCertificateIssued}, types(slot().token.store.mainList));
}

TEST_F(TokenObjectsTest, ListingAgainGivesNoNewHandles) {
  {
    TokenBuilder token(tokenDir());
    auto root = makeCertificate("Root", "Root", testKey(2), testKey(2));
    token.addCertificate(root.get(), "root");
    token.addData("value", "data");
    token.ensureIndex("private.key.index");
  }
  ASSERT_EQ(CKR_OK, listSlots());
  std::vector<Seen> first = walk(slot().token.store.mainList);
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(objTypeCertificateSelf, first[1].type);
  ASSERT_EQ(CKR_OK, listSlots());
  std::vector<Seen> second = walk(slot().token.store.mainList);
  ASSERT_EQ(2u, second.size());
  EXPECT_EQ(first[0].handle, second[0].handle);
  EXPECT_EQ(first[1].handle, second[1].handle);
}

TEST_F(TokenObjectsTest, SessionsSeeCertificatesAndDataFromTheStartAndKeysWhileLoggedIn) {
  std::string user;
  {
    TokenBuilder token(tokenDir());
    auto c1 = makeCertificate("User", "Root", testKey(0), testKey(2));
    user = token.addCertificate(c1.get(), "user");
    token.addPrivateKey(testKey(0), "1234", "user");
    token.addPublicKey(testKey(0), "user");
    token.addData("value", "data");
    // Listed, but without their files: never in a session.
    token.addEntry("index", {"0badf11e", zudtest::descriptor("lost"), "/CN=x", "/CN=y", 2});
    token.addEntry("data.index", {"0badda7a", zudtest::descriptor("lost"), "", "", 6});
  }
  ASSERT_EQ(CKR_OK, listSlots());
  EXPECT_EQ(6u, slot().token.store.mainList.count);

  CK_SESSION_HANDLE a = open(), b = open(CKF_SERIAL_SESSION);
  const std::vector<std::int32_t> public_ = {objTypeData, objTypeCertificateIssued};
  EXPECT_EQ(public_, types(sesFindEntryBySessionHandle(a)->token->objects));
  EXPECT_EQ(public_, types(sesFindEntryBySessionHandle(b)->token->objects));

  ASSERT_EQ(CKR_OK, login(a, "1234"));
  const std::vector<std::int32_t> all = {objTypePublicKey, objTypePrivateKey, objTypeData, objTypeCertificateIssued};
  EXPECT_EQ(all, types(sesFindEntryBySessionHandle(a)->token->objects));
  EXPECT_EQ(all, types(sesFindEntryBySessionHandle(b)->token->objects));
  CK_SESSION_HANDLE c = open();  // opened while the slot is logged in
  EXPECT_EQ(all, types(sesFindEntryBySessionHandle(c)->token->objects));

  ASSERT_EQ(CKR_OK, C_Logout(b));
  for (CK_SESSION_HANDLE h : {a, b, c}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(public_, types(sesFindEntryBySessionHandle(h)->token->objects));
  }
}

// Certificates are shown by their file, parsed when first read: one whose
// file does not parse is shown and its value fails; one whose file is
// missing joins at the first opening after the file came. An opening that
// finds every object shown and nothing new does nothing.
TEST_F(TokenObjectsTest, CertificatesAreShownByTheirFileAndParsedWhenRead) {
  auto certificate = makeCertificate("User", "Root", testKey(0), testKey(2));
  {
    TokenBuilder token(tokenDir());
    token.addCertificate(certificate.get(), "user");
    token.addEntry("index", {"0badf11e", zudtest::descriptor("later"), "/CN=x", "/CN=y", 2});
    token.addEntry("index", {"0bad0de0", zudtest::descriptor("garbage"), "/CN=x", "/CN=y", 2});
  }
  writeFile(tokenDir() + "/0bad0de0.d0", "not a certificate");
  ASSERT_EQ(CKR_OK, listSlots());
  CK_SESSION_HANDLE a = open();
  Token& token = slot().token;
  EXPECT_EQ(2u, token.objects.count);
  EXPECT_EQ(tokNotShown, token.shownAt) << "a file is missing";

  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  writeFile(tokenDir() + "/0badf11e.d0", std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  open();
  EXPECT_EQ(3u, token.objects.count);
  EXPECT_EQ(token.store.mainList.additions, token.shownAt);
  const std::vector<Seen> before = walk(token.objects);
  open();
  EXPECT_EQ(before.size(), walk(token.objects).size());

  for (const Seen& seen : before) {
    SCOPED_TRACE(seen.mnemonic);
    unsigned char value[4096];
    CK_ATTRIBUTE attribute{CKA_VALUE, value, sizeof value};
    EXPECT_EQ(std::string(seen.mnemonic == "0bad0de0" ? "CKR_DEVICE_ERROR" : "CKR_OK"),
              ckrName(C_GetAttributeValue(a, seen.handle, &attribute, 1)));
  }
}

TEST_F(TokenObjectsTest, FailedLoadIsTriedAgainAtTheNextListing) {
  {
    TokenBuilder token(tokenDir());
    auto root = makeCertificate("Root", "Root", testKey(2), testKey(2));
    token.addCertificate(root.get(), "root");
  }
  std::string good = zudtest::readFile(tokenDir() + "/index");
  writeFile(tokenDir() + "/index", "item=  1\r\nlocation=.\\\r\n");
  EXPECT_EQ(CKR_FUNCTION_FAILED, listSlots());
  EXPECT_EQ(0u, slot().token.store.mainList.count);
  writeFile(tokenDir() + "/index", good);
  ASSERT_EQ(CKR_OK, listSlots());
  EXPECT_EQ(1u, slot().token.store.mainList.count);
}

TEST_F(TokenObjectsTest, FailedLoginLeavesTheSessionPinAsItWas) {
  { TokenBuilder token(tokenDir()); }
  ASSERT_EQ(CKR_OK, listSlots());
  CK_SESSION_HANDLE h = open();
  ASSERT_EQ(CKR_OK, login(h, "1234"));  // creates "tokauth"
  EXPECT_STREQ("1234", sesPin(*sesFindEntryBySessionHandle(h)));
  EXPECT_EQ(CKR_PIN_INCORRECT, login(h, "9999"));
  EXPECT_STREQ("1234", sesPin(*sesFindEntryBySessionHandle(h)));
  EXPECT_EQ(CKR_PIN_LEN_RANGE, login(h, std::string(64, '7')));
  EXPECT_STREQ("1234", sesPin(*sesFindEntryBySessionHandle(h)));
  EXPECT_EQ(CKR_USER_ALREADY_LOGGED_IN, login(h, "1234"));
  EXPECT_STREQ("1234", sesPin(*sesFindEntryBySessionHandle(h)));
}

}  // namespace
}  // namespace zud
