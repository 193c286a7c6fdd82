// Labels, ids and applications of any bytes survive the token: creation,
// key-pair generation, update, a restart of the module and the search by
// id give back exactly the bytes that went in.
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/module/object_fixture.h"

namespace zudtest {
namespace {

const std::string pin = "1234";
// Built as a one-character string so the zero byte survives concatenation; inside a string literal
// it would end the text at that point.
const std::string nul(1, '\0');

// One test input: name labels the SCOPED_TRACE of failures, and bytes is used as label, id and
// application alike.
struct Value {
  const char* name;
  Bytes bytes;
};

// Builds the inputs afresh on each call; UpdatesKeepEveryByte relies on the last entry staying
// last, since it reads values().back() as the label its loop leaves behind.
std::vector<Value> values() {
  Bytes every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<unsigned char>(i));
  // 150 'L' bytes, ";id=", one zero byte and 40 bytes of 0xfe: 195 bytes in all.
  Bytes longValue = bytesOf(std::string(150, 'L') + ";id=" + nul + std::string(40, '\xfe'));
  return {
      {"NUL inside", Bytes{0x11, 0x00, 0x3b, 0x22}},
      {"; inside", Bytes{0x11, 0x3b, 0x22}},
      {"; and id=", bytesOf("k;id=0a0b")},
      {"id= alone", bytesOf("grid=9")},
      {"application=", bytesOf("x application=y")},
      {"leading NUL", Bytes{0x00, 0x01}},
      {"trailing NUL", Bytes{0x41, 0x00}},
      {"CR and LF", bytesOf("line\r\nbreak")},
      {"0xff", Bytes{0xff, 0xff}},
      {"hex field names", bytesOf(";labelhex=41;idhex=41;applicationhex=41;")},
      {"a hex field's look", bytesOf("idhex=3b02")},
      {"every byte", every},
      {"long", longValue},
      {"SHA-1 sized binary", Bytes{0x3b, 0x00, 0x0a, 0x0d, 0xff, 0x3b, 0x69, 0x64, 0x3d, 0x00,
                                   0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x3b}},
      {"plain text", bytesOf("My Key")},
  };
}

class BinaryValuesTest : public ObjectTest {
 protected:
  // Each test starts from an empty token, with session_ a user-logged-in session on slot 200.
  void SetUp() override {
    ObjectTest::SetUp();
    makeEmptyToken();
    session_ = openSession(200);
    ASSERT_RV(CKR_OK, login(session_, pin));
  }
  // Reloads the module and logs in again in a new session; afterwards the tests find objects again
  // by search instead of reusing handles from before.
  void restartAndLogin() {
    restart();
    session_ = openSession(200);
    ASSERT_RV(CKR_OK, login(session_, pin));
  }

  // A 512-bit pair whose public template carries `label` and `id`.
  void generate(const Bytes& label, const Bytes& id, CK_OBJECT_HANDLE& publicKey, CK_OBJECT_HANDLE& privateKey) {
    CK_ULONG bits = 512;
    // Copies, because CK_ATTRIBUTE needs a non-const pointer and data() of a const Bytes gives a
    // const one.
    Bytes l = label, i = id;
    // Label and id go only in the public template; CreatedAndGeneratedValuesSurviveARestart
    // expects the private key to come back with the same two values.
    std::vector<CK_ATTRIBUTE> publicTemplate = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                                {CKA_LABEL, l.data(), static_cast<CK_ULONG>(l.size())},
                                                {CKA_ID, i.data(), static_cast<CK_ULONG>(i.size())}};
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    std::vector<CK_ATTRIBUTE> privateTemplate = {{CKA_CLASS, &privateClass, sizeof privateClass}};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    ASSERT_RV(CKR_OK, p11()->C_GenerateKeyPair(session_, &mechanism, publicTemplate.data(),
                                               static_cast<CK_ULONG>(publicTemplate.size()), privateTemplate.data(),
                                               static_cast<CK_ULONG>(privateTemplate.size()), &publicKey,
                                               &privateKey));
  }
  CK_OBJECT_HANDLE createData(const Bytes& label, const Bytes& application, const std::string& content) {
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    Bytes l = label, a = application, v = bytesOf(content);
    CK_OBJECT_HANDLE object = 0;
    // EXPECT_RV rather than ASSERT_RV, since gtest's fatal assertions only work in functions
    // returning void.
    EXPECT_RV(CKR_OK, create(session_,
                             {{CKA_CLASS, &dataClass, sizeof dataClass},
                              {CKA_LABEL, l.data(), static_cast<CK_ULONG>(l.size())},
                              {CKA_APPLICATION, a.data(), static_cast<CK_ULONG>(a.size())},
                              {CKA_VALUE, v.data(), static_cast<CK_ULONG>(v.size())}},
                             object));
    return object;
  }
  // The objects of a class whose CKA_ID the search by `id` finds.
  std::vector<CK_OBJECT_HANDLE> findById(CK_OBJECT_CLASS objectClass, const Bytes& id) {
    Bytes i = id;
    return find(session_,
                {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_ID, i.data(), static_cast<CK_ULONG>(i.size())}});
  }
  // Returns the code so each caller chooses between ASSERT_RV and EXPECT_RV, as the too-long test
  // expects a refusal.
  CK_RV setAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, const Bytes& value) {
    Bytes v = value;
    CK_ATTRIBUTE a{type, v.data(), static_cast<CK_ULONG>(v.size())};
    return p11()->C_SetAttributeValue(session_, object, &a, 1);
  }

  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(BinaryValuesTest, CreatedAndGeneratedValuesSurviveARestart) {
  const std::vector<Value> table = values();
  for (std::size_t n = 0; n < table.size(); ++n) {
    const Value& v = table[n];
    SCOPED_TRACE(v.name);
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generate(v.bytes, v.bytes, publicKey, privateKey);
    for (CK_OBJECT_HANDLE key : {publicKey, privateKey}) {
      EXPECT_EQ(v.bytes, value(session_, key, CKA_LABEL));
      EXPECT_EQ(v.bytes, value(session_, key, CKA_ID));
    }
    // The value text carries the table index n, so every data object differs in content.
    CK_OBJECT_HANDLE data = createData(v.bytes, v.bytes, "data " + std::to_string(n));
    EXPECT_EQ(v.bytes, value(session_, data, CKA_LABEL));
    EXPECT_EQ(v.bytes, value(session_, data, CKA_APPLICATION));
  }

  // From here the values come back through a reloaded module rather than from the process that
  // wrote them.
  restartAndLogin();
  for (const Value& v : table) {
    SCOPED_TRACE(v.name);
    for (CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
      SCOPED_TRACE(objectClass);
      // The search by the exact id finds the key; every key it finds has an
      // id that the searched one begins with (the module's id match).
      std::vector<CK_OBJECT_HANDLE> found = findById(objectClass, v.bytes);
      std::size_t exact = 0;
      for (CK_OBJECT_HANDLE key : found) {
        Bytes id = value(session_, key, CKA_ID);
        // Checked before std::equal, which reads id.size() bytes of v.bytes and would run past its
        // end for a longer id. Example: searching the 256-byte "every byte" id may also return the
        // "leading NUL" key, whose id 00 01 is its first two bytes; that key passes here but is
        // not counted as exact.
        ASSERT_LE(id.size(), v.bytes.size());
        EXPECT_TRUE(std::equal(id.begin(), id.end(), v.bytes.begin()));
        if (id == v.bytes) {
          ++exact;
          EXPECT_EQ(v.bytes, value(session_, key, CKA_LABEL));
        }
      }
      // Of all keys of the class found, exactly one carries the searched id itself.
      EXPECT_EQ(1u, exact);
    }
    Bytes application = v.bytes;
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    // Search by class and application; as for the ids, only exact matches are counted below.
    std::vector<CK_OBJECT_HANDLE> data =
        find(session_, {{CKA_CLASS, &dataClass, sizeof dataClass},
                        {CKA_APPLICATION, application.data(), static_cast<CK_ULONG>(application.size())}});
    ASSERT_FALSE(data.empty());
    std::size_t exact = 0;
    for (CK_OBJECT_HANDLE object : data) {
      if (value(session_, object, CKA_APPLICATION) != v.bytes) continue;
      ++exact;
      EXPECT_EQ(v.bytes, value(session_, object, CKA_LABEL));
    }
    EXPECT_EQ(1u, exact);
  }
}

TEST_F(BinaryValuesTest, UpdatesKeepEveryByte) {
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  // A starting pair and data object whose values each iteration overwrites.
  generate(bytesOf("start"), bytesOf("01"), publicKey, privateKey);
  CK_OBJECT_HANDLE data = createData(bytesOf("note"), bytesOf("app"), "content");
  for (const Value& v : values()) {
    SCOPED_TRACE(v.name);
    // Each part alone: the other keeps the bytes it has.
    ASSERT_RV(CKR_OK, setAttribute(privateKey, CKA_ID, v.bytes));
    EXPECT_EQ(v.bytes, value(session_, privateKey, CKA_ID));
    // A label taken from the entry name, unlike v.bytes, so the next check shows the id survives a
    // label change.
    ASSERT_RV(CKR_OK, setAttribute(privateKey, CKA_LABEL, bytesOf("label " + std::string(v.name))));
    EXPECT_EQ(v.bytes, value(session_, privateKey, CKA_ID));
    ASSERT_RV(CKR_OK, setAttribute(privateKey, CKA_LABEL, v.bytes));
    EXPECT_EQ(v.bytes, value(session_, privateKey, CKA_LABEL));
    EXPECT_EQ(v.bytes, value(session_, privateKey, CKA_ID));
    ASSERT_RV(CKR_OK, setAttribute(data, CKA_LABEL, v.bytes));
    EXPECT_EQ(v.bytes, value(session_, data, CKA_LABEL));
    EXPECT_EQ(bytesOf("app"), value(session_, data, CKA_APPLICATION));
  }
  // The last value, from the index after a restart.
  const Bytes last = values().back().bytes;
  // An id ending in a zero byte, set after the label, must come back with both bytes once
  // reloaded.
  ASSERT_RV(CKR_OK, setAttribute(privateKey, CKA_ID, Bytes{0x11, 0x00}));
  restartAndLogin();
  // The private key of the starting pair is the only one on this token.
  CK_OBJECT_HANDLE key = onlyOfClass(session_, CKO_PRIVATE_KEY);
  EXPECT_EQ((Bytes{0x11, 0x00}), value(session_, key, CKA_ID));
  EXPECT_EQ(last, value(session_, key, CKA_LABEL));
}

TEST_F(BinaryValuesTest, IdsThatOnceReadTheSameAreKeptApart) {
  // The two ids differ only by the zero byte at the second position; after the restart each search
  // must find one key, the one carrying its label.
  const Bytes first{0x11, 0x00, 0x3b, 0x22}, second{0x11, 0x3b, 0x22};
  CK_OBJECT_HANDLE public1 = 0, private1 = 0, public2 = 0, private2 = 0;
  generate(bytesOf("first"), first, public1, private1);
  generate(bytesOf("second"), second, public2, private2);
  restartAndLogin();
  std::vector<CK_OBJECT_HANDLE> found = findById(CKO_PRIVATE_KEY, first);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(bytesOf("first"), value(session_, found[0], CKA_LABEL));
  found = findById(CKO_PRIVATE_KEY, second);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(bytesOf("second"), value(session_, found[0], CKA_LABEL));
  // By the prefix match, a key matches only when its id is a prefix of 0x11; both ids are longer,
  // so none is found.
  EXPECT_TRUE(findById(CKO_PRIVATE_KEY, Bytes{0x11}).empty()) << "no key has the id 11";
}

TEST_F(BinaryValuesTest, EmptyValuesAndPlainValuesReadAsBefore) {
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  generate(Bytes{}, Bytes{}, publicKey, privateKey);
  Bytes got;
  bool unavailable = false;
  // read reports, beside the bytes, whether the attribute was unavailable; an empty label must
  // come back present and empty.
  ASSERT_RV(CKR_OK, read(session_, privateKey, CKA_LABEL, got, unavailable));
  EXPECT_FALSE(unavailable) << "a key without a label has an empty one";
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(8u, value(session_, privateKey, CKA_ID).size()) << "an empty id reads as the mnemonic";

  // A plain label and id are written in the layout other writers read.
  generate(bytesOf("mine"), bytesOf("01"), publicKey, privateKey);
  // The expected descriptor: label and id fields each ended by ';', then a zero byte, 18 bytes in
  // all.
  const std::string descriptor = "label=mine;id=01;" + nul;
  // Base64 length is 4 * ceil(n / 3): (18 + 2) / 3 = 6 groups, 24 characters, with no '=' padding
  // since 18 divides by 3.
  std::string encoded(4 * ((descriptor.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&encoded[0]),
                  reinterpret_cast<const unsigned char*>(descriptor.data()), static_cast<int>(descriptor.size()));
  // The private key's index line must hold the base64 descriptor after comment= and end with CR
  // LF.
  EXPECT_NE(std::string::npos, readFile(tokenDir("t") + "/private.key.index").find("comment=" + encoded + "\r\n"));
}

// A value that the index line cannot hold (a label of 1000 ";", written in
// hex) is the caller's value at fault: CKR_ATTRIBUTE_VALUE_INVALID, no file
// left behind, an object updated keeps its label.
TEST_F(BinaryValuesTest, ValuesTooLongForAnIndexLineAreRefusedAsInvalid) {
  const Bytes tooLong(1000, ';');
  const std::string directory = tokenDir("t");
  // Counts only the object files, by their endings .dat, .key and .pub; the index files and the
  // rest are left out.
  const auto fileCount = [&] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string ending = entry.path().extension().string();
      n += ending == ".dat" || ending == ".key" || ending == ".pub";
    }
    return n;
  };
  // Created first so the update at the end has an object to refuse; it is counted in before.
  const CK_OBJECT_HANDLE data = createData(bytesOf("short"), Bytes{}, "kept");
  const std::size_t before = fileCount();

  CK_OBJECT_CLASS dataClass = CKO_DATA;
  Bytes label = tooLong, content = bytesOf("never stored");
  CK_OBJECT_HANDLE object = 0;
  EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID,
            create(session_,
                   {{CKA_CLASS, &dataClass, sizeof dataClass},
                    {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
                    {CKA_VALUE, content.data(), static_cast<CK_ULONG>(content.size())}},
                   object));

  // The same label in a generated pair's public template is refused the same way.
  CK_ULONG bits = 512;
  CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                   {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())}};
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE privateTemplate[] = {{CKA_CLASS, &privateClass, sizeof privateClass}};
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, p11()->C_GenerateKeyPair(session_, &mechanism, publicTemplate, 2,
                                                                  privateTemplate, 1, &publicKey, &privateKey));

  // The refused update must leave the label as it was, and none of the three calls may have added
  // an object file.
  EXPECT_RV(CKR_ATTRIBUTE_VALUE_INVALID, setAttribute(data, CKA_LABEL, tooLong));
  EXPECT_EQ(bytesOf("short"), value(session_, data, CKA_LABEL));
  EXPECT_EQ(before, fileCount());
}

}  // namespace
}  // namespace zudtest
