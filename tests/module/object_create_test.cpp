// Object creation as an application sees it.
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/module/object_fixture.h"
#include "tests/support/test_pki.h"

namespace zudtest {
namespace {

namespace fs = std::filesystem;

// Fixture for creation: template values live in members so the pointers in the CK_ATTRIBUTE
// vectors built by the helpers stay valid for the whole test; tests change label_ or der_ and call
// a helper again to get a variant.
class ObjectCreateTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    // A certificate for key 0 issued by key 1 with serial 9; der_ holds its encoding and is what
    // certificateTemplate points at.
    certificate_ = makeCertificate("Alice", "Issuer", testKey(0), testKey(1), 9);
    der_ = derOf(certificate_.get());
  }
  // Entries point into members, so a template must be rebuilt after label_, id_ or der_ is
  // reassigned.
  std::vector<CK_ATTRIBUTE> certificateTemplate() {
    return {{CKA_CLASS, &certificateClass_, sizeof certificateClass_},
            {CKA_TOKEN, &yes_, 1},
            {CKA_LABEL, &label_[0], label_.size()},
            {CKA_ID, &id_[0], id_.size()},
            {CKA_VALUE, der_.data(), der_.size()}};
  }
  // The class comes as a pointer so callers pass the fixture's own class members; parts must
  // outlive the template because the key entries point into its values.
  std::vector<CK_ATTRIBUTE> keyTemplate(CK_OBJECT_CLASS* cls, RsaComponents& parts, bool isPrivate) {
    std::vector<CK_ATTRIBUTE> entries = {{CKA_CLASS, cls, sizeof *cls},
                                         {CKA_KEY_TYPE, &rsa_, sizeof rsa_},
                                         {CKA_LABEL, &label_[0], label_.size()},
                                         {CKA_ID, &id_[0], id_.size()}};
    // Public entries are the modulus and exponent only; private entries carry all eight
    // components.
    std::vector<CK_ATTRIBUTE> more = isPrivate ? parts.privateEntries() : parts.publicEntries();
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  }
  // value is taken by non-const reference because the entry points into its characters; the string
  // must outlive the call.
  std::vector<CK_ATTRIBUTE> dataTemplate(std::string& value) {
    return {{CKA_CLASS, &dataClass_, sizeof dataClass_},
            {CKA_LABEL, &label_[0], label_.size()},
            {CKA_APPLICATION, &application_[0], application_.size()},
            {CKA_VALUE, &value[0], value.size()}};
  }
  std::string path(const std::string& name) const { return tokenDir("t") + "/" + name; }
  // Names are sorted so comparisons do not depend on the order the directory lists them in.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tokenDir("t"))) {
      if (entry.path().filename() != ".zudP11.lock") names.push_back(entry.path().filename());  // the token's lock
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Kept in members so templates can take their addresses.
  CK_OBJECT_CLASS certificateClass_ = CKO_CERTIFICATE, dataClass_ = CKO_DATA, publicClass_ = CKO_PUBLIC_KEY,
                  privateClass_ = CKO_PRIVATE_KEY;
  CK_KEY_TYPE rsa_ = CKK_RSA;
  CK_BBOOL yes_ = CK_TRUE;
  std::string label_ = "alice", id_ = "A1", application_ = "app";
  X509Ptr certificate_{nullptr, X509_free};
  Bytes der_;
};

TEST_F(ObjectCreateTest, CertificateKeysAndDataPersistUnderOneMnemonic) {
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  RsaComponents parts(testKey(0));
  std::string abc = "abc";
  CK_OBJECT_HANDLE cert = 0, pub = 0, priv = 0, data = 0;
  // The certificate, both halves of key 0 and a data object are created in one logged-in session.
  ASSERT_RV(CKR_OK, create(h, certificateTemplate(), cert));
  ASSERT_RV(CKR_OK, create(h, keyTemplate(&publicClass_, parts, false), pub));
  ASSERT_RV(CKR_OK, create(h, keyTemplate(&privateClass_, parts, true), priv));
  ASSERT_RV(CKR_OK, create(h, dataTemplate(abc), data));

  // The certificate's file shares the mnemonic of key 0, so a certificate for a key present in the
  // token is named after that key.
  const std::string mnemonic = mnemonicOfKey(testKey(0));
  for (const char* ending : {".d0", ".key", ".pub"}) EXPECT_TRUE(fileExists(path(mnemonic + ending))) << ending;
  EXPECT_TRUE(fileExists(path("98500190.dat"))) << "the first four bytes of MD5(\"abc\"), little-endian";
  EXPECT_EQ(der_, value(h, cert, CKA_VALUE));
  EXPECT_EQ(modulusOf(testKey(0)), value(h, pub, CKA_MODULUS));
  EXPECT_EQ(bytesOf("abc"), value(h, data, CKA_VALUE));
  EXPECT_EQ(bytesOf("app"), value(h, data, CKA_APPLICATION));

  // Through a restart, and in another process, they are found again.
  restart();
  // The restart ended every session, so a new one and a new login are needed before private
  // objects are visible.
  h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  struct Case {
    CK_OBJECT_CLASS objectClass;
    CK_ATTRIBUTE_TYPE type;
    Bytes expected;
  };
  // The data object's label is "alice" because dataTemplate uses label_ too.
  const Case cases[] = {
      {CKO_CERTIFICATE, CKA_VALUE, der_},
      {CKO_CERTIFICATE, CKA_LABEL, bytesOf("alice")},
      {CKO_PRIVATE_KEY, CKA_ID, bytesOf("A1")},
      {CKO_PRIVATE_KEY, CKA_MODULUS, modulusOf(testKey(0))},
      {CKO_PUBLIC_KEY, CKA_MODULUS_BITS, ulongBytes(1024)},
      {CKO_DATA, CKA_VALUE, bytesOf("abc")},
      {CKO_DATA, CKA_LABEL, bytesOf("alice")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.objectClass) + "/" + std::to_string(c.type));
    EXPECT_EQ(c.expected, value(h, onlyOfClass(h, c.objectClass), c.type));
  }
  const std::string dir = tokenDir("t");
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  // With the home and token directories opened to others, a process running unprivileged looks for
  // the certificate's mnemonic in the index; it returns an empty string when found, so the outcome
  // can be compared in this process.
  std::string fromChild = asUnprivileged([&]() -> std::string {
    return fileExists(dir + "/index") && readFile(dir + "/index").find("mnemonic=" + mnemonic) != std::string::npos
               ? ""
               : "the certificate is not listed for another process";
  });
  EXPECT_EQ("", fromChild);
}

TEST_F(ObjectCreateTest, DataObjectsPersistInATokenWithoutAPrivateKeyIndex) {
  {
    // The inner scope destroys the builder, which has written only an "index" file, before the
    // module is configured on that directory.
    TokenBuilder token(tokenDir("t"));
    token.ensureIndex("index");
  }
  configure({{"T", tokenDir("t")}});
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  CK_SESSION_HANDLE h = openSession(200);
  std::string kept = "kept";
  CK_OBJECT_HANDLE data = 0;
  // No login is needed to create a data object.
  ASSERT_RV(CKR_OK, create(h, dataTemplate(kept), data));
  // Creating data does not bring a private key index into being.
  ASSERT_FALSE(fileExists(path("private.key.index")));
  restart();
  h = openSession(200);
  EXPECT_EQ(bytesOf("kept"), value(h, onlyOfClass(h, CKO_DATA), CKA_VALUE));
}

// No fixed work area limits what is stored and read back; what the store
// cannot name is refused.
TEST_F(ObjectCreateTest, LargeValuesAreTakenWholeOrRefused) {
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  // A certificate of more than 16384 bytes: a long comment extension, signed again.
  ASN1_IA5STRING* comment = ASN1_IA5STRING_new();
  // 20000 'c' characters make the extension large enough to push the DER past the size named
  // above.
  ASN1_STRING_set(comment, std::string(20000, 'c').c_str(), 20000);
  // The comment extension is appended without the critical flag; changing the certificate voids
  // its signature, so it is signed again below with key 1, its issuer.
  ASSERT_EQ(1, X509_add1_ext_i2d(certificate_.get(), NID_netscape_comment, comment, 0, 0));
  ASN1_IA5STRING_free(comment);
  ASSERT_GT(X509_sign(certificate_.get(), testKey(1), EVP_sha256()), 0);
  der_ = derOf(certificate_.get());
  ASSERT_GT(der_.size(), 20000u);
  CK_OBJECT_HANDLE cert = 0;
  // certificateTemplate now points at the enlarged der_.
  ASSERT_RV(CKR_OK, create(h, certificateTemplate(), cert));
  EXPECT_EQ(der_, value(h, cert, CKA_VALUE));
  // A data value of 30000 bytes, also stored and read back whole.
  std::string data(30000, 'd');
  CK_OBJECT_HANDLE dataObject = 0;
  ASSERT_RV(CKR_OK, create(h, dataTemplate(data), dataObject));
  EXPECT_EQ(bytesOf(data), value(h, dataObject, CKA_VALUE));

  // A modulus longer than 1024 bytes cannot be named the way the store names keys.
  Bytes modulus(1025, 0xc5), exponent{0x01, 0x00, 0x01};
  CK_OBJECT_HANDLE key = 0;
  EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, create(h, {{CKA_CLASS, &publicClass_, sizeof publicClass_},
                                                     {CKA_KEY_TYPE, &rsa_, sizeof rsa_},
                                                     {CKA_MODULUS, modulus.data(), modulus.size()},
                                                     {CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()}},
                                                 key));
  // The refusal comes before any write, so no public key index is created.
  EXPECT_FALSE(fs::exists(tokenDir("t") + "/public.key.index")) << "nothing was written for the refused key";
}

TEST_F(ObjectCreateTest, NewObjectsAppearInTheSessionsThatMaySeeThem) {
  makeEmptyToken();
  // Two sessions, neither logged in.
  CK_SESSION_HANDLE a = openSession(200);
  CK_SESSION_HANDLE b = openSession(200);
  RsaComponents parts(testKey(0));
  CK_OBJECT_HANDLE cert = 0, priv = 0;
  // A certificate is public, so it can be created without login and appears in b at once.
  ASSERT_RV(CKR_OK, create(a, certificateTemplate(), cert));
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{cert}, findClass(b, CKO_CERTIFICATE)) << "public objects: every session";
  ASSERT_RV(CKR_OK, login(a, "1234"));
  ASSERT_RV(CKR_OK, create(a, keyTemplate(&privateClass_, parts, true), priv));
  // b never logged in itself; the login in a covers it too.
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{priv}, findClass(b, CKO_PRIVATE_KEY)) << "private keys: user sessions";
  // A session opened after the login sees the key as well.
  CK_SESSION_HANDLE later = openSession(200);
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{priv}, findClass(later, CKO_PRIVATE_KEY));
  ASSERT_RV(CKR_OK, p11()->C_Logout(a));
  // Logging out in a hides the key from b.
  EXPECT_TRUE(findClass(b, CKO_PRIVATE_KEY).empty());

  // A private key the SO creates is kept, but not shown in the SO's session.
  ASSERT_RV(CKR_OK, p11()->C_CloseAllSessions(200));
  // Closing all sessions ended the user login, so this session can log in as SO.
  CK_SESSION_HANDLE so = openSession(200);
  ASSERT_RV(CKR_OK, login(so, "1234", CKU_SO));
  // What the SO sees before creating; creating a private key must not change it.
  const std::vector<CK_OBJECT_HANDLE> before = findClass(so, CKO_PRIVATE_KEY);
  RsaComponents other(testKey(2));
  CK_OBJECT_HANDLE bySo = 0;
  ASSERT_RV(CKR_OK, create(so, keyTemplate(&privateClass_, other, true), bySo));
  EXPECT_EQ(before, findClass(so, CKO_PRIVATE_KEY));
  ASSERT_RV(CKR_OK, p11()->C_Logout(so));
  ASSERT_RV(CKR_OK, login(so, "1234"));
  // Back as user, both private keys are listed: key 0 from the first part and key 2 made by the
  // SO.
  EXPECT_EQ(2u, findClass(so, CKO_PRIVATE_KEY).size());
}

TEST_F(ObjectCreateTest, TemplatesAreChecked) {
  CK_OBJECT_HANDLE object = 0;
  // Before initialization any handle is refused first.
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, create(100, certificateTemplate(), object));
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  // A null template with a nonzero count.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_CreateObject(h, nullptr, 3, &object));
  // A null pointer for the new handle.
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_CreateObject(h, certificateTemplate().data(), 5, nullptr));
  // h + 1 is expected to name no open session.
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, create(h + 1, certificateTemplate(), object));
  RsaComponents parts(testKey(0));
  CK_BBOOL no = CK_FALSE;
  CK_CERTIFICATE_TYPE wrongType = CKC_X_509_ATTR_CERT;
  CK_DATE date{};
  // with appends after the existing entries, so a second CKA_VALUE follows the certificate's; the
  // last case expects the appended "abc" to be the bytes decoded.
  auto with = [](std::vector<CK_ATTRIBUTE> entries, CK_ATTRIBUTE extra) {
    entries.push_back(extra);
    return entries;
  };
  // without removes every entry of the given type.
  auto without = [](std::vector<CK_ATTRIBUTE> entries, CK_ATTRIBUTE_TYPE type) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const CK_ATTRIBUTE& a) { return a.type == type; }),
                  entries.end());
    return entries;
  };
  std::string value = "abc";
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE> entries;
    CK_RV expected;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, CKR_TEMPLATE_INCOMPLETE},
      {"no class", without(certificateTemplate(), CKA_CLASS), CKR_TEMPLATE_INCONSISTENT},
      {"session object", with(certificateTemplate(), {CKA_TOKEN, &no, 1}), CKR_ATTRIBUTE_VALUE_INVALID},
      {"attribute certificate", with(certificateTemplate(), {CKA_CERTIFICATE_TYPE, &wrongType, sizeof wrongType}),
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"certificate with a date", with(certificateTemplate(), {CKA_START_DATE, &date, sizeof date}),
       CKR_ATTRIBUTE_TYPE_INVALID},
      {"certificate without value", without(certificateTemplate(), CKA_VALUE), CKR_TEMPLATE_INCOMPLETE},
      {"data without value", without(dataTemplate(value), CKA_VALUE), CKR_TEMPLATE_INCOMPLETE},
      {"public key without exponent", without(keyTemplate(&publicClass_, parts, false), CKA_PUBLIC_EXPONENT),
       CKR_TEMPLATE_INCOMPLETE},
      {"private key without a prime", without(keyTemplate(&privateClass_, parts, true), CKA_PRIME_2),
       CKR_TEMPLATE_INCOMPLETE},
      {"public key marked sensitive", with(keyTemplate(&publicClass_, parts, false), {CKA_SENSITIVE, &no, 1}),
       CKR_ATTRIBUTE_TYPE_INVALID},
      {"private key before login", keyTemplate(&privateClass_, parts, true), CKR_USER_NOT_LOGGED_IN},
      {"undecodable certificate", with(certificateTemplate(), {CKA_VALUE, &value[0], value.size()}), CKR_DEVICE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CK_ATTRIBUTE> entries = c.entries;
    entries.reserve(1);  // a template pointer even for no entries
    // h is not logged in, so "private key before login" answers CKR_USER_NOT_LOGGED_IN while
    // "private key without a prime" answers CKR_TEMPLATE_INCOMPLETE: completeness is checked
    // before login.
    EXPECT_RV(c.expected, p11()->C_CreateObject(h, entries.data(), static_cast<CK_ULONG>(entries.size()), &object));
  }
  // The two index files are all the directory holds after every refusal.
  EXPECT_EQ((std::vector<std::string>{"index", "private.key.index"}), files()) << "no file was left behind";

  CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
  CK_OBJECT_HANDLE secretHandle = 0;
  // A secret key with only a class is accepted and given a handle, yet it is not kept.
  ASSERT_RV(CKR_OK, create(h, {{CKA_CLASS, &secret, sizeof secret}}, secretHandle));
  Bytes got;
  bool none = false;
  EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, read(h, secretHandle, CKA_CLASS, got, none)) << "secret keys are not stored";

  // Without CKF_RW_SESSION the session is read-only.
  CK_SESSION_HANDLE readOnly = openSession(200, CKF_SERIAL_SESSION);
  ASSERT_RV(CKR_OK, login(readOnly, "1234"));
  EXPECT_RV(CKR_SESSION_READ_ONLY, create(readOnly, keyTemplate(&privateClass_, parts, true), object));
  // A certificate can still be created in a read-only session, unlike a private key.
  EXPECT_RV(CKR_OK, create(readOnly, certificateTemplate(), object));
}

TEST_F(ObjectCreateTest, FailedIndexUpdatesFailTheCreationAndLeaveNoNewFile) {
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  std::string value = "abc";
  // An index claiming 999 entries, each filled in below with mnemonics 00000000 upward in hex.
  std::string full = "item=999\r\n";
  for (int i = 0; i < 999; ++i) {
    char mnemonic[16];
    std::snprintf(mnemonic, sizeof mnemonic, "%08x", i);
    full += std::string("location=.\\\r\nmnemonic=") + mnemonic + "\r\ncomment=\r\nissuer=\r\nsubject=\r\ntype=6\r\n";
  }
  writeFile(path("data.index"), full);
  CK_OBJECT_HANDLE object = 77;
  // With 999 entries already listed, adding one more fails with CKR_DEVICE_MEMORY.
  EXPECT_RV(CKR_DEVICE_MEMORY, create(h, dataTemplate(value), object));
  EXPECT_EQ(77u, object) << "no handle is given for an object that is not kept";
  // The data file of the refused object is not left behind.
  EXPECT_FALSE(fileExists(path("98500190.dat")));
  EXPECT_TRUE(findClass(h, CKO_DATA).empty());

  writeFile(path("data.index"), "not an index\r\n");
  // An index that cannot be parsed fails the creation with CKR_DEVICE_ERROR, again without a data
  // file.
  EXPECT_RV(CKR_DEVICE_ERROR, create(h, dataTemplate(value), object));
  EXPECT_FALSE(fileExists(path("98500190.dat")));
  // An empty index, its count padded the way the module writes it, as the check on index below
  // shows.
  writeFile(path("data.index"), "item=  0\r\n");

  // A certificate created twice keeps its one file and entry; a failed second
  // creation keeps the file of the first.
  CK_OBJECT_HANDLE first = 0, second = 0;
  ASSERT_RV(CKR_OK, create(h, certificateTemplate(), first));
  ASSERT_RV(CKR_OK, create(h, certificateTemplate(), second));
  // The second creation returns a new handle even though no second file or entry is made.
  EXPECT_NE(first, second);
  // The index starts with a count of one, so the repeated certificate was listed once.
  EXPECT_EQ(0u, readFile(path("index")).find("item=  1\r\n"));
  const std::string certificateFile = path(mnemonicOfCertificate(certificate_.get()) + ".d0");
  const std::string listed = readFile(path("index"));
  // The saved index is replaced by garbage so the next creation fails at the index step; it is
  // restored afterwards.
  writeFile(path("index"), "not an index\r\n");
  EXPECT_RV(CKR_DEVICE_ERROR, create(h, certificateTemplate(), object));
  // The failed creation leaves the file of the first creation in place.
  EXPECT_TRUE(fileExists(certificateFile));
  writeFile(path("index"), listed);

  restart();
  h = openSession(200);
  // After the restart only one certificate remains and the refused data objects never appear.
  EXPECT_EQ(1u, findClass(h, CKO_CERTIFICATE).size());
  EXPECT_TRUE(findClass(h, CKO_DATA).empty());
}

}  // namespace
}  // namespace zudtest

namespace zudtest {
namespace {

// The name after `mnemonic`.
std::string nextName(const std::string& mnemonic) {
  // Eight hex digits plus the terminating NUL.
  char text[9];
  // Parses the mnemonic as hex, adds one and wraps at 32 bits even where unsigned long is wider:
  // "0000000a" gives "0000000b", "ffffffff" gives "00000000".
  std::snprintf(text, sizeof text, "%08lx", (std::stoul(mnemonic, nullptr, 16) + 1) & 0xffffffffUL);
  return text;
}

// Objects whose hash names are taken by different objects: the new ones take
// the next free name and nothing of the old ones changes; the same object
// created again is not stored twice.
TEST_F(ObjectCreateTest, AnObjectWhoseNameIsTakenByAnotherTakesTheNextFreeName) {
  // The names the new data object and key 0 would take if nothing were in the way.
  const std::string dataName = mnemonicOfData("abc");
  const std::string keyName = mnemonicOfKey(testKey(0));
  X509Ptr victimCertificate = makeCertificate("Victim", "Issuer", testKey(2), testKey(1), 3);
  makeToken([&](TokenBuilder& token) {
    // Victim data "xyz" sits under the data name; key 2's files and its certificate sit under key
    // 0's name.
    token.addData("xyz", "victim", dataName);
    token.addPrivateKey(testKey(2), "1234", "victim", true, keyName);
    token.addPublicKey(testKey(2), "victim", keyName);
    token.addCertificate(victimCertificate.get(), "victim", "", keyName);
  });
  std::map<std::string, std::string> before;
  // A copy of every file's content, to prove below that nothing of the victims changed.
  for (const std::string& name : files()) before[name] = readFile(path(name));

  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  std::string abc = "abc";
  CK_OBJECT_HANDLE data = 0, again = 0, relabelled = 0, priv = 0, pub = 0, cert = 0;
  ASSERT_RV(CKR_OK, create(h, dataTemplate(abc), data));
  // The same data and label again, expected to reuse the stored object.
  ASSERT_RV(CKR_OK, create(h, dataTemplate(abc), again));
  label_ = "bob";
  // The same bytes with another label, expected to become a separate object.
  ASSERT_RV(CKR_OK, create(h, dataTemplate(abc), relabelled));
  label_ = "alice";
  RsaComponents parts(testKey(0));
  ASSERT_RV(CKR_OK, create(h, keyTemplate(&privateClass_, parts, true), priv));
  ASSERT_RV(CKR_OK, create(h, keyTemplate(&publicClass_, parts, false), pub));
  ASSERT_RV(CKR_OK, create(h, certificateTemplate(), cert));

  for (const auto& [name, content] : before) {
    SCOPED_TRACE(name);
    // Index files are skipped because the new entries are added to them.
    if (name.find("index") == std::string::npos) {
      EXPECT_EQ(content, readFile(path(name)));
    }
  }
  // The first new data object takes the name after the victim's; the relabelled one takes the one
  // after that.
  const std::string dataNext = nextName(dataName), keyNext = nextName(keyName);
  EXPECT_EQ("abc", readFile(path(dataNext + ".dat")));
  EXPECT_EQ("abc", readFile(path(nextName(dataNext) + ".dat"))) << "another label is another object";
  EXPECT_FALSE(fileExists(path(nextName(nextName(dataNext)) + ".dat"))) << "the same object is stored once";
  // Key 0's files and its certificate all move together to the name after the victim's.
  for (const char* ending : {".key", ".pub", ".d0"}) EXPECT_TRUE(fileExists(path(keyNext + ending))) << ending;

  restart();
  h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  std::vector<Bytes> values, moduli;
  for (CK_OBJECT_HANDLE object : findClass(h, CKO_DATA)) values.push_back(value(h, object, CKA_VALUE));
  std::sort(values.begin(), values.end());
  // Two "abc" objects and the victim's "xyz": three data objects, not four.
  EXPECT_EQ((std::vector<Bytes>{bytesOf("abc"), bytesOf("abc"), bytesOf("xyz")}), values);
  for (CK_OBJECT_HANDLE object : findClass(h, CKO_PRIVATE_KEY)) moduli.push_back(value(h, object, CKA_MODULUS));
  std::sort(moduli.begin(), moduli.end());
  std::vector<Bytes> expected = {modulusOf(testKey(0)), modulusOf(testKey(2))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, moduli);
  // The certificate went with its key, the victim's stayed with the victim's.
  std::string certificateId = "A1";
  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  std::vector<CK_OBJECT_HANDLE> found =
      find(h, {{CKA_CLASS, &certificateClass, sizeof certificateClass}, {CKA_ID, &certificateId[0], 2}});
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(der_, value(h, found[0], CKA_VALUE));
}

// A certificate for a key that has one replaces it: the file, the index
// entry, the cache and the handle all show the new one.
TEST_F(ObjectCreateTest, ARenewedCertificateReplacesTheOldOne) {
  makeToken([&](TokenBuilder& token) {
    // A private key stored for key 0, then a certificate for it labelled "old".
    token.addPrivateKey(testKey(0), "1234", "alice");
    token.addCertificate(certificate_.get(), "old", "A1");
  });
  CK_SESSION_HANDLE h = openSession(200);
  CK_SESSION_HANDLE other = openSession(200);
  CK_OBJECT_HANDLE old = onlyOfClass(h, CKO_CERTIFICATE);
  const Bytes oldDer = value(h, old, CKA_VALUE);
  // Same names and key, serial 10 instead of 9.
  X509Ptr renewed = makeCertificate("Alice", "Issuer", testKey(0), testKey(1), 10);
  der_ = derOf(renewed.get());
  label_ = "renewed";
  CK_OBJECT_HANDLE made = 0;
  ASSERT_RV(CKR_OK, create(h, certificateTemplate(), made));
  // The creation returns the old certificate's handle instead of a new one.
  EXPECT_EQ(old, made);
  // The other session, which did not create anything, sees the new value and label too.
  for (CK_SESSION_HANDLE session : {h, other}) {
    SCOPED_TRACE(session);
    EXPECT_EQ(1u, findClass(session, CKO_CERTIFICATE).size());
    EXPECT_EQ(der_, value(session, old, CKA_VALUE));
    EXPECT_EQ(bytesOf("renewed"), value(session, old, CKA_LABEL));
  }
  const std::string index = readFile(path("index"));
  // The first and last "mnemonic=" sit at the same position only when the index has a single
  // entry.
  EXPECT_EQ(index.find("mnemonic="), index.rfind("mnemonic=")) << "one entry: " << index;
  restart();
  h = openSession(200);
  EXPECT_EQ(der_, value(h, onlyOfClass(h, CKO_CERTIFICATE), CKA_VALUE));
  EXPECT_EQ(bytesOf("renewed"), value(h, onlyOfClass(h, CKO_CERTIFICATE), CKA_LABEL));
}

}  // namespace
}  // namespace zudtest
