// Label and identifier updates and object removal as an application sees them.
#include <sys/stat.h>

#include "tests/module/object_fixture.h"
#include "tests/support/test_pki.h"

namespace zudtest {
namespace {

class ObjectUpdateTest : public ObjectTest {
 protected:
  void makeAliceToken() {
    makeToken([&](TokenBuilder& token) {
      X509Ptr alice = makeCertificate("Alice", "Issuer", testKey(0), testKey(1), 5);
      X509Ptr bob = makeCertificate("Bob", "Bob", testKey(2), testKey(2), 6);
      alice_ = token.addCertificate(alice.get(), "alice", "A1");
      bob_ = token.addCertificate(bob.get(), "bob", "B1");
      token.addPrivateKey(testKey(0), "1234", "alice");
      token.addPublicKey(testKey(0), "alice");
      data_ = token.addData("hello", "note");
    });
  }
  std::string path(const std::string& name) const { return tokenDir("t") + "/" + name; }
  CK_RV setLabel(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, std::string label) {
    CK_ATTRIBUTE entry{CKA_LABEL, &label[0], label.size()};
    return p11()->C_SetAttributeValue(h, object, &entry, 1);
  }
  // The certificate labelled `label`.
  CK_OBJECT_HANDLE certificateLabelled(CK_SESSION_HANDLE h, std::string label) {
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    std::vector<CK_OBJECT_HANDLE> found =
        find(h, {{CKA_CLASS, &cls, sizeof cls}, {CKA_LABEL, &label[0], label.size()}});
    EXPECT_EQ(1u, found.size()) << label;
    return found.empty() ? 0 : found[0];
  }
  std::string alice_, bob_, data_;
};

TEST_F(ObjectUpdateTest, LabelAndIdChangeApartAndPersist) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  CK_SESSION_HANDLE other = openSession(200);
  CK_OBJECT_HANDLE alice = certificateLabelled(h, "alice");
  ASSERT_RV(CKR_OK, setLabel(h, alice, "Alice Smith"));
  EXPECT_EQ(bytesOf("A1"), value(h, alice, CKA_ID)) << "the id stays";
  EXPECT_EQ(bytesOf("Alice Smith"), value(other, alice, CKA_LABEL)) << "every session sees the change";
  std::string id = "new-id";
  CK_ATTRIBUTE idEntry{CKA_ID, &id[0], id.size()};
  ASSERT_RV(CKR_OK, p11()->C_SetAttributeValue(h, alice, &idEntry, 1));
  EXPECT_EQ(bytesOf("Alice Smith"), value(h, alice, CKA_LABEL)) << "the label stays";

  const std::string index = readFile(path("index"));
  EXPECT_GT(index.find("mnemonic=" + alice_), index.find("mnemonic=" + bob_)) << "the entry moved to the end";

  CK_OBJECT_HANDLE data = onlyOfClass(h, CKO_DATA);
  ASSERT_RV(CKR_OK, setLabel(h, data, "memo"));
  EXPECT_EQ(bytesOf("test"), value(h, data, CKA_APPLICATION)) << "a data object keeps its application";
  EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11()->C_SetAttributeValue(h, data, &idEntry, 1));

  restart();
  h = openSession(200);
  alice = certificateLabelled(h, "Alice Smith");
  EXPECT_EQ(bytesOf("new-id"), value(h, alice, CKA_ID));
  data = onlyOfClass(h, CKO_DATA);
  EXPECT_EQ(bytesOf("memo"), value(h, data, CKA_LABEL));
  EXPECT_EQ(bytesOf("test"), value(h, data, CKA_APPLICATION));
}

TEST_F(ObjectUpdateTest, TemplatesAndFailures) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  const CK_OBJECT_HANDLE alice = certificateLabelled(h, "alice");
  std::string subject = "CN=x", label = "changed";
  unsigned char der[] = {0x30, 0x00};
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE> entries;
    CK_RV expected;
  };
  const std::vector<Case> cases = {
      {"subject alone changes nothing", {{CKA_SUBJECT, &subject[0], subject.size()}}, CKR_OK},
      {"subject with a label changes nothing",
       {{CKA_LABEL, &label[0], label.size()}, {CKA_SUBJECT, &subject[0], subject.size()}},
       CKR_OK},
      {"value", {{CKA_VALUE, der, sizeof der}}, CKR_ATTRIBUTE_TYPE_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CK_ATTRIBUTE> entries = c.entries;
    EXPECT_RV(c.expected, p11()->C_SetAttributeValue(h, alice, entries.data(), static_cast<CK_ULONG>(entries.size())));
    EXPECT_EQ(bytesOf("alice"), value(h, alice, CKA_LABEL));
  }
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_SetAttributeValue(h, alice, nullptr, 1));
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, setLabel(h, 0, "x"));

  // An empty template rewrites the entry as it is, at the end of its index.
  CK_ATTRIBUTE none{};
  ASSERT_RV(CKR_OK, p11()->C_SetAttributeValue(h, alice, &none, 0));
  std::string index = readFile(path("index"));
  EXPECT_GT(index.find("mnemonic=" + alice_), index.find("mnemonic=" + bob_));

  // An index that cannot be updated fails the call and leaves the object as it was.
  writeFile(path("index"), "not an index\r\n");
  EXPECT_RV(CKR_DEVICE_ERROR, setLabel(h, alice, "lost"));
  EXPECT_EQ(bytesOf("alice"), value(h, alice, CKA_LABEL));
  writeFile(path("index"), index);
}

TEST_F(ObjectUpdateTest, BareDescriptorsBecomeLabels) {
  const std::string nul(1, '\0');
  makeToken([&](TokenBuilder& token) {
    X509Ptr plain = makeCertificate("Plain", "Issuer", testKey(0), testKey(1));
    token.addCertificate(plain.get(), "");
    token.ensureIndex("index");
  });
  // Another writer lists the certificate with a plain comment.
  {
    std::string index = readFile(path("index"));
    const std::string empty = "comment=bGFiZWw9O2lkPTsA";  // "label=;id=;" and its NUL
    ASSERT_NE(std::string::npos, index.find(empty));
    index.replace(index.find(empty), empty.size(), "comment=UGxhaW4gdGV4dAA=");  // "Plain text" and its NUL
    writeFile(path("index"), index);
    restart();
  }
  CK_SESSION_HANDLE h = openSession(200);
  const CK_OBJECT_HANDLE plain = onlyOfClass(h, CKO_CERTIFICATE);
  EXPECT_EQ(bytesOf("Plain text" + nul), value(h, plain, CKA_LABEL));
  std::string id = "P1";
  CK_ATTRIBUTE idEntry{CKA_ID, &id[0], id.size()};
  ASSERT_RV(CKR_OK, p11()->C_SetAttributeValue(h, plain, &idEntry, 1));
  EXPECT_EQ(bytesOf("Plain text"), value(h, plain, CKA_LABEL));
  EXPECT_EQ(bytesOf("P1"), value(h, plain, CKA_ID)) << "the old text's NUL does not hide the new id";
}

TEST_F(ObjectUpdateTest, DestroyRemovesEveryTraceOrNothing) {
  makeAliceToken();
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_CopyObject(100, 1, nullptr, 0, nullptr));
  CK_SESSION_HANDLE h = openSession(200);
  CK_SESSION_HANDLE other = openSession(200);
  const CK_OBJECT_HANDLE bob = certificateLabelled(h, "bob");
  ASSERT_RV(CKR_OK, p11()->C_DestroyObject(h, bob)) << "nobody logged in: allowed";
  EXPECT_FALSE(fileExists(path(bob_ + ".d0")));
  EXPECT_EQ(std::string::npos, readFile(path("index")).find(bob_));
  Bytes got;
  bool none = false;
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, read(other, bob, CKA_CLASS, got, none));
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11()->C_DestroyObject(h, bob));

  // Without its index entry the object cannot be destroyed and stays usable.
  const CK_OBJECT_HANDLE alice = certificateLabelled(h, "alice");
  const std::string index = readFile(path("index"));
  writeFile(path("index"), "item=  0\r\n");
  EXPECT_RV(CKR_DEVICE_ERROR, p11()->C_DestroyObject(h, alice));
  EXPECT_TRUE(fileExists(path(alice_ + ".d0")));
  EXPECT_EQ(bytesOf("alice"), value(h, alice, CKA_LABEL));
  writeFile(path("index"), index);

  // A file that cannot be removed puts the entry back.
  const CK_OBJECT_HANDLE data = onlyOfClass(h, CKO_DATA);
  std::remove(path(data_ + ".dat").c_str());
  EXPECT_RV(CKR_DEVICE_ERROR, p11()->C_DestroyObject(h, data));
  EXPECT_NE(std::string::npos, readFile(path("data.index")).find(data_));

  restart();
  h = openSession(200);
  EXPECT_EQ(1u, findClass(h, CKO_CERTIFICATE).size());
}

TEST_F(ObjectUpdateTest, DestroyingAPrivateKeyForgetsItsCachedKey) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  const CK_OBJECT_HANDLE pub = onlyOfClass(h, CKO_PUBLIC_KEY);
  EXPECT_EQ(modulusOf(testKey(0)), value(h, pub, CKA_MODULUS));
  ASSERT_RV(CKR_OK, p11()->C_DestroyObject(h, onlyOfClass(h, CKO_PRIVATE_KEY)));
  Bytes got;
  bool none = false;
  // The key is not taken from the cache, nor from its file, which went with it.
  EXPECT_RV(CKR_DEVICE_ERROR, read(h, pub, CKA_MODULUS, got, none));
}

TEST_F(ObjectUpdateTest, DestroyDuringASearchMovesTheCursorOn) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200);
  CK_SESSION_HANDLE searching = openSession(200);
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(searching, nullptr, 0));
  CK_OBJECT_HANDLE handles[8];
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_FindObjects(searching, handles, 1, &count));
  ASSERT_EQ(1u, count);
  const std::vector<CK_OBJECT_HANDLE> all = find(h, {});
  ASSERT_EQ(3u, all.size());
  ASSERT_EQ(handles[0], all[0]);
  ASSERT_RV(CKR_OK, p11()->C_DestroyObject(h, all[1]));  // the node the cursor rests on
  EXPECT_RV(CKR_OK, p11()->C_FindObjects(searching, handles, 8, &count));
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{all[2]}, std::vector<CK_OBJECT_HANDLE>(handles, handles + count));
  EXPECT_RV(CKR_OK, p11()->C_FindObjectsFinal(searching));
}

TEST_F(ObjectUpdateTest, ReadOnlySessionsOfALoggedOutUserCannotDestroy) {
  makeAliceToken();
  CK_SESSION_HANDLE h = openSession(200, CKF_SERIAL_SESSION);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  ASSERT_RV(CKR_OK, p11()->C_Logout(h));
  EXPECT_RV(CKR_SESSION_READ_ONLY, p11()->C_DestroyObject(h, onlyOfClass(h, CKO_DATA)));
}

// Root may write anywhere: the read-only token is tried by an unprivileged
// process.
TEST_F(ObjectUpdateTest, ReadOnlyTokensRefuseEveryChange) {
  makeAliceToken();
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(tokenDir("t").c_str(), 0555);
  std::string failure = asUnprivileged([this]() -> std::string {
    CK_FUNCTION_LIST_PTR f = p11();
    CK_SLOT_ID id = 0;
    CK_ULONG count = 1;
    CK_SESSION_HANDLE h = 0;
    if (f->C_Initialize(nullptr) != CKR_OK || f->C_GetSlotList(CK_TRUE, &id, &count) != CKR_OK ||
        f->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK) {
      return "the token does not open";
    }
    CK_OBJECT_HANDLE data = onlyOfClass(h, CKO_DATA);
    std::string value = "new";
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_ATTRIBUTE entries[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_VALUE, &value[0], value.size()}};
    CK_OBJECT_HANDLE object = 0;
    struct Case {
      const char* name;
      CK_RV rv;
    };
    const Case cases[] = {
        {"C_CreateObject", f->C_CreateObject(h, entries, 2, &object)},
        {"C_SetAttributeValue", setLabel(h, data, "x")},
        {"C_DestroyObject", f->C_DestroyObject(h, data)},
    };
    for (const Case& c : cases) {
      if (c.rv != CKR_TOKEN_WRITE_PROTECTED) return std::string(c.name) + " gave " + zud::ckrName(c.rv);
    }
    f->C_Finalize(nullptr);
    return "";
  });
  ::chmod(tokenDir("t").c_str(), 0755);
  EXPECT_EQ("", failure);
}

}  // namespace
}  // namespace zudtest
