// The records that object creation and key-pair generation make.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/core/object_publish.h"
#include "module/store/descriptor.h"

namespace zud {
namespace {

// Copies the characters without a terminator, to compare with a record's comment bytes.
std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ObjectPublish, RecordsCarryTheSessionTokenAndTheirDescriptor) {
  Token token;
  // The records are expected to take this directory from the session's token.
  std::strcpy(token.store.tokenIndex.directory, "/tokens/a/");
  SessionEntry session;
  session.token = &token;
  char label[] = "My Key";
  unsigned char id[] = {0x01, 0x02};
  CK_ATTRIBUTE labelEntry{CKA_LABEL, label, 6};
  CK_ATTRIBUTE idEntry{CKA_ID, id, 2};
  // The length is set but the pointer is null, and the descriptor must then write an empty id.
  CK_ATTRIBUTE noValue{CKA_ID, nullptr, 5};
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    const CK_ATTRIBUTE* label;
    const CK_ATTRIBUTE* id;
    std::string descriptor;
  };
  // A descriptor is "label=...;id=...;" ending in one zero byte. A missing attribute or a null
  // value gives an empty field, and the id bytes go in unchanged.
  const Case cases[] = {
      {"label and id", &labelEntry, &idEntry, "label=My Key;id=\x01\x02;" + nul},
      {"neither", nullptr, nullptr, "label=;id=;" + nul},
      {"id without value", &labelEntry, &noValue, "label=My Key;id=;" + nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are handle 42, the mnemonic, label, id, type, issuer text and subject bytes.
    // For this private key the issuer and subject are empty.
    ObjectRecord record = buildDescriptor(session, 42, "0badcafe", c.label, c.id, objTypePrivateKey, "", {});
    EXPECT_EQ(bytes(c.descriptor), record.comment);
    EXPECT_STREQ("/tokens/a/", record.directory);
    EXPECT_STREQ("0badcafe", record.mnemonic);
    EXPECT_EQ(42u, record.handle);
    EXPECT_EQ(objTypePrivateKey, record.type);
  }

  // A certificate record keeps its issuer as text and its subject as bytes.
  ObjectRecord certificate = buildDescriptor(session, 7, "00000001", &labelEntry, nullptr, objTypeCertificateIssued,
                                             "/CN=Issuer", bytes("/CN=Subject"));
  EXPECT_EQ("/CN=Issuer", certificate.issuer);
  EXPECT_EQ(bytes("/CN=Subject"), certificate.subject);

  char application[] = "app";
  CK_ATTRIBUTE applicationEntry{CKA_APPLICATION, application, 3};
  // A data descriptor carries an application field where other records carry an id.
  ObjectRecord data = buildDataDescriptor(session, 8, "98500190", &labelEntry, &applicationEntry);
  EXPECT_EQ(bytes("label=My Key;application=app;" + nul), data.comment);
  EXPECT_EQ(objTypeData, data.type);
  EXPECT_TRUE(data.issuer.empty());
  EXPECT_TRUE(data.subject.empty());
}

TEST(ObjectPublish, PrivateKeysAreShownWhileTheUserIsLoggedInOnly) {
  ObjectRecord key, certificate;
  key.type = objTypePrivateKey;
  certificate.type = objTypeCertificateSelf;
  struct Case {
    const char* name;
    bool loggedIn;
    CK_USER_TYPE userType;
    bool keyShown;
  };
  // Private keys show only for a logged-in CKU_USER. An SO login hides them, and the certificate
  // shows in every case.
  const Case cases[] = {
      {"never logged in", false, static_cast<CK_USER_TYPE>(-1), false},
      {"user logged out", false, CKU_USER, false},
      {"user logged in", true, CKU_USER, true},
      {"SO logged in", true, CKU_SO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Token token;
    token.loggedIn = c.loggedIn;
    token.userType = c.userType;
    EXPECT_EQ(c.keyShown, objVisibleOnCreate(token, key));
    EXPECT_TRUE(objVisibleOnCreate(token, certificate));
  }
}

TEST(ObjectPublish, IndexFailuresBecomeDeviceErrors) {
  // CKR_OK and CKR_DEVICE_MEMORY pass through, while CKR_GENERAL_ERROR becomes CKR_DEVICE_ERROR.
  EXPECT_EQ(CKR_OK, objIndexResult(CKR_OK));
  EXPECT_EQ(CKR_DEVICE_MEMORY, objIndexResult(CKR_DEVICE_MEMORY));
  EXPECT_EQ(CKR_DEVICE_ERROR, objIndexResult(CKR_GENERAL_ERROR));
}

}  // namespace
}  // namespace zud
