// RSA key-pair generation: templates, the stored pair, its signatures
// (checked by OpenSSL against the modulus and exponent read back), and a
// failed generation that leaves nothing behind.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/rsa_check.h"
#include "tests/support/store_fixture.h"
#include "tests/support/token_builder.h"

namespace zudtest {
namespace {

// PIN for the user logins of these tests, passed to the fixture's login helper.
const std::string pin = "1234";

// The names of the files of a directory.
std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator yields entries in no set order, so the names are sorted to make two
  // listings comparable with ==, as the refusal tests do.
  std::sort(names.begin(), names.end());
  return names;
}

// The templates of a generation; each test changes what it needs.
struct PairTemplates {
  // Template entries point at these members, so they must stay at this address for as long as the
  // templates are used.
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE keyType = CKK_RSA;
  CK_ULONG bits = 1024;
  CK_BBOOL yes = CK_TRUE;
  // The public exponent as big-endian bytes: 0x010001, which is 65537.
  CK_BYTE exponent[3] = {1, 0, 1};
  // The templates point into these strings' buffers, so the strings must not be resized after
  // construction or the entries would point at buffers the strings no longer use.
  std::string label = "generated", id = "\x01\x02";
  // Entry order matters to the refusal cases: index 0 is CKA_CLASS and index 2 is
  // CKA_MODULUS_BITS, which they replace or erase by position.
  std::vector<CK_ATTRIBUTE> publicTemplate = {
      {CKA_CLASS, &publicClass, sizeof publicClass},    {CKA_KEY_TYPE, &keyType, sizeof keyType},
      {CKA_MODULUS_BITS, &bits, sizeof bits},           {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
      {CKA_VERIFY, &yes, sizeof yes},                   {CKA_LABEL, &label[0], label.size()},
      {CKA_ID, &id[0], id.size()}};
  // The first test expects both keys to carry the public template's label, so this label does not
  // end up on the private key.
  std::string privateLabel = "ignored";
  std::vector<CK_ATTRIBUTE> privateTemplate = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                               {CKA_SIGN, &yes, sizeof yes},
                                               {CKA_LABEL, &privateLabel[0], privateLabel.size()},
                                               {CKA_TOKEN, &yes, sizeof yes}};
  PairTemplates() = default;
  // Copying is deleted because the copied vectors would still point at the members of the source
  // object.
  PairTemplates(const PairTemplates&) = delete;
  PairTemplates& operator=(const PairTemplates&) = delete;
};

class KeyGenerationTest : public StoreTest {
 protected:
  // SetUp leaves session_ open; the tests log in on it themselves where they need to.
  void SetUp() override {
    StoreTest::SetUp();
    session_ = startOnEmptyToken();
  }
  // Runs C_GenerateKeyPair with the RSA PKCS key-pair mechanism on `session`, or on session_ when
  // it is 0, writing the new handles into publicKey_ and privateKey_; the return code is passed
  // through for the test to check.
  CK_RV generate(PairTemplates& t, CK_SESSION_HANDLE session = 0) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    return p11()->C_GenerateKeyPair(session ? session : session_, &mechanism, t.publicTemplate.data(),
                                    t.publicTemplate.size(), t.privateTemplate.data(), t.privateTemplate.size(),
                                    &publicKey_, &privateKey_);
  }
  // Reads one attribute of `object` through session_ with the shared helper.
  Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    return attributeBytes(p11(), session_, object, type);
  }
  // Signs a SHA-1 hash with the private key and checks the signature with
  // OpenSSL against the public key object's modulus and exponent.
  void expectSignatureVerifies(CK_SESSION_HANDLE session) {
    Bytes hash = digestOf("SHA1", "generated pair");
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    ASSERT_RV(CKR_OK, p11()->C_SignInit(session, &mechanism, privateKey_));
    // 512 bytes is room for a signature of a key of up to 4096 bits; C_Sign sets length to the
    // real size, 128 for a 1024-bit pair.
    Bytes signature(512);
    CK_ULONG length = signature.size();
    ASSERT_RV(CKR_OK, p11()->C_Sign(session, hash.data(), hash.size(), signature.data(), &length));
    signature.resize(length);
    // The public key is rebuilt from the object's attributes read through `session`, so
    // verification rests only on what the module exposes.
    zud::PkeyPtr publicKey = publicKeyOf(p11(), session, publicKey_);
    ASSERT_NE(nullptr, publicKey);
    EXPECT_TRUE(signatureVerifies(publicKey.get(), "SHA1", hash, signature));
  }

  CK_SESSION_HANDLE session_ = 0;
  // Handles of the last generated pair; 0 until generate succeeds.
  CK_OBJECT_HANDLE publicKey_ = 0, privateKey_ = 0;
};

TEST_F(KeyGenerationTest, GeneratedPairIsStoredSeenAndSigns) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  CK_SESSION_HANDLE other = openSession(200, CKF_SERIAL_SESSION);
  PairTemplates t;
  t.bits = 1024;
  ASSERT_RV(CKR_OK, generate(t));
  // The test expects the module to hand out the private key's handle first and the public key's
  // handle right after it.
  EXPECT_EQ(privateKey_ + 1, publicKey_);
  // 1024 bits of modulus are 128 bytes.
  EXPECT_EQ(128u, attribute(publicKey_, CKA_MODULUS).size());
  EXPECT_EQ((Bytes{1, 0, 1}), attribute(publicKey_, CKA_PUBLIC_EXPONENT));
  for (CK_OBJECT_HANDLE key : {privateKey_, publicKey_}) {
    SCOPED_TRACE(key);
    // Both keys carry the public template's label and ID.
    EXPECT_EQ(Bytes(t.label.begin(), t.label.end()), attribute(key, CKA_LABEL));
    EXPECT_EQ(Bytes(t.id.begin(), t.id.end()), attribute(key, CKA_ID));
  }
  // Both files are there, the private one readable by the owner alone.
  std::vector<std::string> files = filesIn(tokenDir("t"));
  std::string mnemonic;
  for (const std::string& name : files) {
    // A key file name is an 8-character mnemonic plus ".key", 12 characters in all; the same
    // mnemonic names the .pub file and appears in the log.
    if (name.size() == 12 && name.substr(8) == ".key") mnemonic = name.substr(0, 8);
  }
  ASSERT_FALSE(mnemonic.empty());
  EXPECT_TRUE(fileExists(tokenDir("t") + "/" + mnemonic + ".pub"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((tokenDir("t") + "/" + mnemonic + ".key").c_str(), &info));
  // Masking with 0777 drops the file-type bits, leaving only the permission bits, which must be
  // owner read and write.
  EXPECT_EQ(0600u, info.st_mode & 0777);
  // The module's log reports the new pair's mnemonic on a line of this form.
  EXPECT_NE(std::string::npos, log().find("      the hash is " + mnemonic + "\n"));

  expectSignatureVerifies(session_);
  // `other` was opened before the generation, so the pair must reach sessions that already
  // existed.
  expectSignatureVerifies(other);  // every user session of the token sees the pair

  // The pair is found again when the token is loaded anew.
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  // Finalizing and initializing again drops the module's in-memory state, so the pair found below
  // must come from the files on disk.
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  // findKeyPair overwrites the handle fields with those of the reloaded pair.
  ASSERT_TRUE(findKeyPair(p11(), session_, privateKey_, publicKey_));
  expectSignatureVerifies(session_);
}

TEST_F(KeyGenerationTest, RefusedRequestsWriteNothing) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  // Listing taken after login; every refused call below must leave the directory exactly as it is
  // here.
  const std::vector<std::string> before = filesIn(tokenDir("t"));
  // Values just outside 512 and 4096 bits, kept as locals because the capture-free lambdas receive
  // pointers to them.
  CK_ULONG bits511 = 511, bits4097 = 4097;
  CK_BBOOL yes = CK_TRUE;
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  struct Case {
    const char* name;
    CK_RV expected;
    // A plain function pointer, so each case is a lambda without captures and the values it plants
    // come in as pointers.
    void (*change)(PairTemplates&, CK_ULONG*, CK_ULONG*, CK_BBOOL*, CK_OBJECT_CLASS*);
  };
  const Case cases[] = {
      {"511 bits", CKR_ATTRIBUTE_VALUE_INVALID,
       [](PairTemplates& t, CK_ULONG* b, CK_ULONG*, CK_BBOOL*, CK_OBJECT_CLASS*) { t.publicTemplate[2].pValue = b; }},
      {"4097 bits", CKR_ATTRIBUTE_VALUE_INVALID,
       [](PairTemplates& t, CK_ULONG*, CK_ULONG* b, CK_BBOOL*, CK_OBJECT_CLASS*) { t.publicTemplate[2].pValue = b; }},
      {"no modulus bits", CKR_TEMPLATE_INCOMPLETE,
       [](PairTemplates& t, CK_ULONG*, CK_ULONG*, CK_BBOOL*, CK_OBJECT_CLASS*) {
         // Erasing index 2 removes CKA_MODULUS_BITS.
         t.publicTemplate.erase(t.publicTemplate.begin() + 2);
       }},
      {"CKA_SIGN in the public template", CKR_ATTRIBUTE_TYPE_INVALID,
       [](PairTemplates& t, CK_ULONG*, CK_ULONG*, CK_BBOOL* y, CK_OBJECT_CLASS*) {
         // ulValueLen 1 is the size of a CK_BBOOL.
         t.publicTemplate.push_back({CKA_SIGN, y, 1});
       }},
      {"CKA_VERIFY in the private template", CKR_ATTRIBUTE_TYPE_INVALID,
       [](PairTemplates& t, CK_ULONG*, CK_ULONG*, CK_BBOOL* y, CK_OBJECT_CLASS*) {
         t.privateTemplate.push_back({CKA_VERIFY, y, 1});
       }},
      {"private class in the public template", CKR_TEMPLATE_INCONSISTENT,
       [](PairTemplates& t, CK_ULONG*, CK_ULONG*, CK_BBOOL*, CK_OBJECT_CLASS* c) { t.publicTemplate[0].pValue = c; }},
      {"empty private template", CKR_TEMPLATE_INCOMPLETE,
       [](PairTemplates& t, CK_ULONG*, CK_ULONG*, CK_BBOOL*, CK_OBJECT_CLASS*) { t.privateTemplate.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh templates for each case, so one case's change does not carry into the next.
    PairTemplates t;
    c.change(t, &bits511, &bits4097, &yes, &privateClass);
    EXPECT_RV(c.expected, generate(t));
  }

  // Valid templates; each call below differs from a working call in one argument only.
  PairTemplates t;
  CK_MECHANISM generation{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0}, signing{CKM_RSA_PKCS, nullptr, 0};
  CK_OBJECT_HANDLE handle = 0;
  struct Call {
    const char* name;
    CK_RV expected;
    CK_SESSION_HANDLE session;
    CK_MECHANISM* mechanism;
    CK_OBJECT_HANDLE* publicKey;
    CK_OBJECT_HANDLE* privateKey;
  };
  // handle is a shared output slot; every call here is expected to fail.
  const Call calls[] = {
      {"no mechanism", CKR_ARGUMENTS_BAD, session_, nullptr, &handle, &handle},
      {"no public key handle", CKR_ARGUMENTS_BAD, session_, &generation, nullptr, &handle},
      {"no private key handle", CKR_ARGUMENTS_BAD, session_, &generation, &handle, nullptr},
      {"a signing mechanism", CKR_MECHANISM_INVALID, session_, &signing, &handle, &handle},
      {"an unknown session", CKR_SESSION_HANDLE_INVALID, session_ + 1, &generation, &handle, &handle},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_RV(c.expected, p11()->C_GenerateKeyPair(c.session, c.mechanism, t.publicTemplate.data(),
                                                   t.publicTemplate.size(), t.privateTemplate.data(),
                                                   t.privateTemplate.size(), c.publicKey, c.privateKey));
  }
  // Neither the template refusals nor the argument refusals wrote anything to the token directory.
  EXPECT_EQ(before, filesIn(tokenDir("t")));

  // After logout, otherwise valid templates are refused for lack of a user login, again without
  // writing.
  ASSERT_RV(CKR_OK, p11()->C_Logout(session_));
  EXPECT_RV(CKR_USER_NOT_LOGGED_IN, generate(t));
  EXPECT_EQ(before, filesIn(tokenDir("t")));
}

// When an index cannot take the pair's entry, the generation fails and
// takes back what it wrote: no key file, no index entry, no object.
TEST_F(KeyGenerationTest, FailedPublicationLeavesNothingBehind) {
  ASSERT_RV(CKR_OK, login(session_, pin));
  // Each pass fills one index, the private one first and then the public one.
  for (const char* fullIndex : {"private.key.index", "public.key.index"}) {
    SCOPED_TRACE(fullIndex);
    std::vector<IndexEntry> entries;
    // 999 filler entries fill the index, and the test expects no room for the pair's entry after
    // them.
    for (int i = 0; i < 999; ++i) {
      char mnemonic[9];
      // "f" plus seven digits is 8 characters, the mnemonic length, and mnemonic[9] leaves room
      // for the terminating NUL; the fillers run from f0000000 to f0000998.
      std::snprintf(mnemonic, sizeof mnemonic, "f%07d", i);
      entries.push_back({mnemonic, descriptor("filler"), "", "", std::string(fullIndex) == "public.key.index" ? 4 : 5});
    }
    const std::string fullText = indexText(entries);
    writeFile(tokenDir("t") + "/" + fullIndex, fullText);
    // Listing and private index are taken after the filling, so they hold exactly what the failed
    // generation must restore.
    const std::vector<std::string> before = filesIn(tokenDir("t"));
    const std::string privateIndex = readFile(tokenDir("t") + "/private.key.index");

    PairTemplates t;
    // A full index makes generation fail with CKR_DEVICE_MEMORY.
    EXPECT_RV(CKR_DEVICE_MEMORY, generate(t));
    EXPECT_EQ(before, filesIn(tokenDir("t")));
    EXPECT_EQ(privateIndex, readFile(tokenDir("t") + "/private.key.index"));
    EXPECT_EQ(fullText, readFile(tokenDir("t") + "/" + fullIndex));
    // The fillers are keys the token lists; none of the pair is there.
    EXPECT_TRUE(objectsMatching(p11(), session_, {{CKA_ID, &t.id[0], t.id.size()}}).empty());
    // Resets the full index to an empty one so the next pass fills only the other index.
    writeFile(tokenDir("t") + "/" + fullIndex, indexText({}));
  }
}

// Root may write anywhere: the read-only token is tried by an unprivileged
// process.
TEST_F(KeyGenerationTest, ReadOnlyTokenIsWriteProtected) {
  // Finalized here so that the unprivileged process initializes the module on its own.
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  std::string failure = onReadOnlyToken(tokenDir("t"), [this]() -> std::string {
    CK_FUNCTION_LIST_PTR f = p11();
    CK_SLOT_ID id = 0;
    CK_ULONG count = 1;
    // count 1 is the room in `id`, so the first slot with a token is used.
    if (f->C_Initialize(nullptr) != CKR_OK || f->C_GetSlotList(CK_TRUE, &id, &count) != CKR_OK) return "set-up";
    CK_SESSION_HANDLE h = 0;
    // Four characters without the terminating NUL, the length given to C_Login.
    CK_UTF8CHAR any[] = "any1";
    if (CK_RV rv = f->C_OpenSession(id, CKF_SERIAL_SESSION, nullptr, nullptr, &h)) {
      return std::string("open ") + zud::ckrName(rv);
    }
    if (CK_RV rv = f->C_Login(h, CKU_USER, any, 4)) return std::string("login ") + zud::ckrName(rv);
    PairTemplates t;
    // Runs on h, the session opened in this process, instead of session_.
    CK_RV rv = generate(t, h);
    // Finalized before returning, whatever generate returned.
    f->C_Finalize(nullptr);
    // The empty string means the expected refusal; otherwise it names the call and the code that
    // differed.
    return rv == CKR_TOKEN_WRITE_PROTECTED ? "" : std::string("C_GenerateKeyPair ") + zud::ckrName(rv);
  });
  EXPECT_EQ("", failure);
}

}  // namespace
}  // namespace zudtest
