// The index reader and writer: well-formed and damaged files, comments,
// and the changes an index goes through.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "module/store/index_file.h"
#include "module/store/token_lock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace zud {
namespace {

using zudtest::fileExists;
using zudtest::readFile;
using zudtest::TempDir;
using zudtest::writeFile;

const std::string exampleIndex =
    "item=  1\r\n"
    "location=.\\\r\n"
    "mnemonic=4f3a9c21\r\n"
    "comment=bGFiZWw9TXkgQ2VydDtpZD07AA==\r\n"
    "issuer=/C=XX/O=Example CA/CN=Example Root\r\n"
    "subject=/C=XX/O=Example/CN=Example User\r\n"
    "type=2\r\n";

std::string entryText(const std::string& mnemonic, const std::string& comment = "bGFi", int type = 6) {
  return "location=.\\\r\nmnemonic=" + mnemonic + "\r\ncomment=" + comment + "\r\nissuer=\r\nsubject=\r\ntype=" +
         std::to_string(type) + "\r\n";
}

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::strcpy(file_.directory, (dir_.path() + "/").c_str()); }

  // Writes `content` as "index" and reads it as the token loader does.
  int load(const std::string& content, std::vector<ObjectRecord>& records, int& count) {
    writeFile(dir_.file("index"), content);
    EXPECT_EQ(0, idxOpen(file_, "index", false));
    int rc = idxReadObject(file_, records, count);
    idxClose(file_);
    return rc;
  }

  // Opens (creating) "index", runs `work` under the lock, closes.
  template <class Work>
  int change(Work&& work) {
    EXPECT_EQ(0, idxLock(file_));
    EXPECT_EQ(0, idxOpen(file_, "index", true));
    int rc = work();
    idxClose(file_);
    idxUnlock(file_);
    return rc;
  }

  // No file but the index itself (and the token's lock file) may remain in the directory.
  void expectNoStrayFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename() == tokLockFileName) continue;
      EXPECT_EQ("index", entry.path().filename().string());
    }
  }

  TempDir dir_;
  IndexFile file_;
};

TEST_F(IndexFileTest, ReadsTheExampleEntry) {
  std::vector<ObjectRecord> records;
  int count = -1;
  ASSERT_EQ(0, load(exampleIndex, records, count));
  ASSERT_EQ(1, count);
  ASSERT_EQ(1u, records.size());
  const ObjectRecord& r = records[0];
  EXPECT_STREQ("4f3a9c21", r.mnemonic);
  EXPECT_EQ(std::string("label=My Cert;id=;\0", 19), std::string(r.comment.begin(), r.comment.end()));
  EXPECT_EQ("/C=XX/O=Example CA/CN=Example Root", r.issuer);
  EXPECT_EQ("/C=XX/O=Example/CN=Example User", std::string(r.subject.begin(), r.subject.end()));
  EXPECT_EQ(2, r.type);
  EXPECT_EQ(file_.directory, std::string(r.directory));
  EXPECT_NE(0u, r.handle);
}

TEST_F(IndexFileTest, ReadsWellFormedAndDamagedFiles) {
  const std::string longValue(3000, 'x');
  struct Case {
    const char* name;
    std::string content;
    int result;
    int count;
  };
  const Case cases[] = {
      {"empty index", "item=  0\r\n", 0, 0},
      {"bare LF line ends", "item=  1\n" + std::string("location=.\\\nmnemonic=0000000a\ncomment=\nissuer=\nsubject=\ntype=6\n"), 0, 1},
      {"count above the entries present", "item=  3\r\n" + entryText("0000000a") + entryText("0000000b"), 0, 2},
      {"count below the entries present", "item=  1\r\n" + entryText("0000000a") + entryText("0000000b"), 0, 1},
      {"empty location ends the entries", "item=  2\r\n" + entryText("0000000a") + "location=\r\n", 0, 1},
      {"line longer than the format allows", "item=  1\r\n" + entryText("0000000a", longValue), 0, 1},
      {"header without item=", "items=1\r\n" + entryText("0000000a"), HXB_E_INDEX_FILE_CORRUPTED, 0},
      {"header without a number", "item=abc\r\n", HXB_E_INDEX_FILE_CORRUPTED, 0},
      {"empty file", "", HXB_E_INDEX_FILE_CORRUPTED, 0},
      {"line without =", "item=  1\r\nlocation=.\\\r\nmnemonic 0000000a\r\ncomment=\r\nissuer=\r\nsubject=\r\ntype=6\r\n",
       HXB_E_READING_INDEX_FILE, 0},
      {"entry cut off after location=", "item=  1\r\nlocation=.\\\r\n", HXB_E_READING_INDEX_FILE, 0},
      {"entry cut off before type=", "item=  1\r\nlocation=.\\\r\nmnemonic=0000000a\r\ncomment=\r\nissuer=\r\nsubject=\r\n",
       HXB_E_READING_INDEX_FILE, 0},
      // Entries whose mnemonic would name no file of the token, or one
      // elsewhere, are left out; the others are read.
      {"mnemonic longer than eight digits", "item=  1\r\n" + entryText("0000000a0"), 0, 0},
      {"mnemonics that are not eight lower-case hex digits",
       "item=  5\r\n" + entryText("0000000a") + entryText("../victi") + entryText("0000000B") + entryText("0000000") +
           entryText("0000000b"),
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ObjectRecord> records;
    int count = -1;
    EXPECT_EQ(c.result, load(c.content, records, count));
    if (c.result == 0) {
      EXPECT_EQ(c.count, count);
      EXPECT_EQ(static_cast<std::size_t>(c.count), records.size());
    }
  }
}

TEST_F(IndexFileTest, LongLinesAreReadWhole) {
  std::vector<ObjectRecord> records;
  int count = 0;
  std::string subject(3000, 's');
  ASSERT_EQ(0, load("item=  1\r\nlocation=.\\\r\nmnemonic=0000000a\r\ncomment=\r\nissuer=\r\nsubject=" + subject +
                        "\r\ntype=6\r\n",
                    records, count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(subject, std::string(records[0].subject.begin(), records[0].subject.end()));
  EXPECT_EQ(6, records[0].type);
}

TEST_F(IndexFileTest, MissingIndexHoldsNoEntries) {
  ASSERT_EQ(0, idxOpen(file_, "index", false));
  std::vector<ObjectRecord> records;
  int count = -1;
  EXPECT_EQ(0, idxReadObject(file_, records, count));
  EXPECT_EQ(0, count);
  int found = 0;
  EXPECT_EQ(HXB_E_OPENING_INDEX_FILE, idxFindObject(file_, "0000000a", found));
  idxClose(file_);
  EXPECT_FALSE(fileExists(dir_.file("index")));
}

TEST(IndexComment, DecodesBase64OrKeepsTheText) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::string comment;
  };
  const Case cases[] = {
      {"descriptor", "bGFiZWw9TXkgQ2VydDtpZD07AA==", 1, std::string("label=My Cert;id=;\0", 19)},
      {"four letters decode into three bytes", "abcd", 1, "\x69\xb7\x1d"},
      {"a full stop is outside the alphabet", "abcdef x.", -1, "abcdef x."},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> out;
    EXPECT_EQ(c.result, idxDecodeComment(c.text.data(), c.text.size(), out));
    EXPECT_EQ(c.comment, std::string(out.begin(), out.end()));
  }
}

TEST_F(IndexFileTest, CommentsOfAnyLengthRoundTrip) {
  for (std::size_t length : {1u, 59u, 60u, 61u, 200u, 1500u}) {
    SCOPED_TRACE(length);
    std::filesystem::remove(dir_.file("index"));
    IndexRecord record;
    record.type = objTypeData;
    std::snprintf(record.mnemonic, sizeof record.mnemonic, "%08zx", length);
    for (std::size_t i = 0; i < length; ++i) record.comment.push_back(static_cast<unsigned char>(i * 7 + 1));
    ASSERT_EQ(0, change([&] { return idxWriteObject(file_, record); }));
    std::vector<ObjectRecord> records;
    int count = 0;
    ASSERT_EQ(0, idxOpen(file_, "index", false));
    ASSERT_EQ(0, idxReadObject(file_, records, count));
    idxClose(file_);
    ASSERT_EQ(1, count);
    EXPECT_EQ(record.comment, records[0].comment);
  }
}

TEST_F(IndexFileTest, WritesTheExampleEntryByteForByte) {
  ASSERT_EQ(0, idxOpen(file_, "index", true));
  EXPECT_EQ("item=  0\r\n", readFile(dir_.file("index")));
  idxClose(file_);

  IndexRecord record;
  record.type = objTypeCertificateIssued;
  std::strcpy(record.mnemonic, "4f3a9c21");
  std::string comment("label=My Cert;id=;\0", 19);
  record.comment.assign(comment.begin(), comment.end());
  record.issuer = "/C=XX/O=Example CA/CN=Example Root";
  std::string subject = "/C=XX/O=Example/CN=Example User";
  record.subject.assign(subject.begin(), subject.end());
  ASSERT_EQ(0, change([&] { return idxWriteObject(file_, record); }));
  EXPECT_EQ(exampleIndex, readFile(dir_.file("index")));
  EXPECT_EQ(exampleIndex, zudtest::indexText({{"4f3a9c21", comment, record.issuer, subject, 2}}));
  expectNoStrayFiles();
}

TEST_F(IndexFileTest, FindsAndRemovesEntries) {
  writeFile(dir_.file("index"), "item=  3\r\n" + entryText("0000000a") + entryText("0000000b") + entryText("0000000c"));
  int found = 0;
  EXPECT_EQ(0, change([&] { return idxFindObject(file_, "0000000b", found); }));
  EXPECT_EQ(1, found);
  EXPECT_EQ(0, change([&] { return idxFindObject(file_, "0000000d", found); }));
  EXPECT_EQ(0, found);

  EXPECT_EQ(0, change([&] { return idxRemoveObject(file_, "0000000b"); }));
  EXPECT_EQ("item=  2\r\n" + entryText("0000000a") + entryText("0000000c"), readFile(dir_.file("index")));

  std::string before = readFile(dir_.file("index"));
  EXPECT_EQ(HXB_E_OBJECT_NOT_FOUND, change([&] { return idxRemoveObject(file_, "0000000d"); }));
  EXPECT_EQ(before, readFile(dir_.file("index")));

  EXPECT_EQ(0, change([&] { return idxRemoveObject(file_, "0000000a"); }));
  EXPECT_EQ(0, change([&] { return idxRemoveObject(file_, "0000000c"); }));
  EXPECT_EQ("item=  0\r\n", readFile(dir_.file("index")));
  EXPECT_EQ(HXB_E_OBJECT_NOT_FOUND, change([&] { return idxRemoveObject(file_, "0000000c"); }));
  expectNoStrayFiles();
}

TEST_F(IndexFileTest, ShortIndexIsRefusedForSearchAndChange) {
  writeFile(dir_.file("index"), "item=  3\r\n" + entryText("0000000a"));
  int found = 0;
  IndexRecord record;
  std::strcpy(record.mnemonic, "0000000f");
  EXPECT_EQ(HXB_E_INDEX_FILE_CORRUPTED, change([&] { return idxFindObject(file_, "0000000f", found); }));
  EXPECT_EQ(HXB_E_INDEX_FILE_CORRUPTED, change([&] { return idxWriteObject(file_, record); }));
  EXPECT_EQ(HXB_E_INDEX_FILE_CORRUPTED, change([&] { return idxRemoveObject(file_, "0000000f"); }));
}

// A writer that died between appending an entry and counting it leaves an
// entry the header does not count. The next entry must still be seen.
TEST_F(IndexFileTest, EntryAfterAnUncountedOneIsSeen) {
  writeFile(dir_.file("index"), "item=  1\r\n" + entryText("0000000a") + entryText("0000000b"));
  IndexRecord record;
  record.type = objTypeData;
  std::strcpy(record.mnemonic, "0000000c");
  ASSERT_EQ(0, change([&] { return idxWriteObject(file_, record); }));
  std::vector<ObjectRecord> records;
  int count = 0;
  ASSERT_EQ(0, idxOpen(file_, "index", false));
  ASSERT_EQ(0, idxReadObject(file_, records, count));
  idxClose(file_);
  ASSERT_EQ(2, count);
  EXPECT_STREQ("0000000a", records[0].mnemonic);
  EXPECT_STREQ("0000000c", records[1].mnemonic);
}

TEST_F(IndexFileTest, ReplacingAnEntryMovesItToTheEndInOneWrite) {
  const std::string before = "item=  3\r\n" + entryText("0000000a") + entryText("0000000b") + entryText("0000000c");
  writeFile(dir_.file("data.index"), before);
  ObjectRecord current, replacement;
  current.type = replacement.type = objTypeData;
  std::strcpy(current.mnemonic, "0000000a");
  std::strcpy(replacement.mnemonic, "0000000a");
  replacement.comment = {'l', 'a', 'b'};
  EXPECT_EQ(CKR_OK, idxReplaceObject(file_, current, replacement));
  EXPECT_EQ("item=  3\r\n" + entryText("0000000b") + entryText("0000000c") + entryText("0000000a", "bGFi"),
            readFile(dir_.file("data.index")));

  const std::string after = readFile(dir_.file("data.index"));
  std::strcpy(current.mnemonic, "0000000f");
  EXPECT_EQ(CKR_GENERAL_ERROR, idxReplaceObject(file_, current, replacement)) << "no entry to replace";
  replacement.issuer = "line\nbreak";
  std::strcpy(current.mnemonic, "0000000b");
  EXPECT_EQ(CKR_GENERAL_ERROR, idxReplaceObject(file_, current, replacement)) << "an entry that cannot be written";
  EXPECT_EQ(after, readFile(dir_.file("data.index")));
}

TEST_F(IndexFileTest, FullIndexRefusesAFurtherEntry) {
  std::string content = "item=999\r\n";
  for (int i = 0; i < 999; ++i) {
    char mnemonic[16];
    std::snprintf(mnemonic, sizeof mnemonic, "%08x", i);
    content += entryText(mnemonic);
  }
  writeFile(dir_.file("index"), content);
  IndexRecord record;
  std::strcpy(record.mnemonic, "ffffffff");
  EXPECT_EQ(HXB_E_INDEX_FILE_FULL, change([&] { return idxWriteObject(file_, record); }));
  EXPECT_EQ(content, readFile(dir_.file("index")));
  ObjectRecord object;
  object.type = objTypeCertificateIssued;
  std::strcpy(object.mnemonic, "ffffffff");
  EXPECT_EQ(CKR_DEVICE_MEMORY, idxAddObject(file_, object)) << "a full index is told apart from other failures";
  EXPECT_EQ(content, readFile(dir_.file("index")));
}

TEST_F(IndexFileTest, ValuesThatWouldBreakTheLinesAreRefused) {
  struct Case {
    const char* name;
    IndexRecord record;
  };
  std::vector<Case> cases(3);
  cases[0].name = "line break in the issuer";
  cases[0].record.issuer = "a\r\nb";
  cases[1].name = "line break in the subject";
  cases[1].record.subject = {'a', '\n', 'b'};
  cases[2].name = "comment line over the limit";
  cases[2].record.comment.assign(2000, 'c');
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(c.record.mnemonic, "0000000a");
    EXPECT_EQ(HXB_E_WRITING_INDEX_FILE, change([&] { return idxWriteObject(file_, c.record); }));
    EXPECT_EQ("item=  0\r\n", readFile(dir_.file("index")));
  }
}

TEST_F(IndexFileTest, ChangesKeepTheFileMode) {
  writeFile(dir_.file("index"), "item=  0\r\n");
  std::filesystem::permissions(dir_.file("index"), std::filesystem::perms(0640));
  IndexRecord record;
  std::strcpy(record.mnemonic, "0000000a");
  ASSERT_EQ(0, change([&] { return idxWriteObject(file_, record); }));
  EXPECT_EQ(std::filesystem::perms(0640),
            std::filesystem::status(dir_.file("index")).permissions() & std::filesystem::perms::all);
}

TEST_F(IndexFileTest, AddsAndDeletesObjectsInTheIndexOfTheirType) {
  ObjectRecord issued, self, unknown;
  issued.type = objTypeCertificateIssued;
  std::strcpy(issued.mnemonic, "0000000a");
  self.type = objTypeCertificateSelf;
  std::strcpy(self.mnemonic, "0000000b");
  unknown.type = 7;
  std::strcpy(unknown.mnemonic, "0000000c");
  EXPECT_EQ(CKR_OK, idxAddObject(file_, issued));
  EXPECT_EQ(CKR_OK, idxAddObject(file_, self));
  std::string both = readFile(dir_.file("index"));
  EXPECT_EQ(0u, both.find("item=  2\r\n"));
  EXPECT_EQ(CKR_OK, idxAddObject(file_, self));  // present already: unchanged
  EXPECT_EQ(both, readFile(dir_.file("index")));
  EXPECT_EQ(CKR_GENERAL_ERROR, idxAddObject(file_, unknown));
  EXPECT_EQ(CKR_GENERAL_ERROR, idxDeleteObject(file_, unknown));

  EXPECT_EQ(CKR_OK, idxDeleteObject(file_, issued));
  EXPECT_EQ(CKR_GENERAL_ERROR, idxDeleteObject(file_, issued));
  EXPECT_EQ("item=  1\r\n" + entryText("0000000b", "", 3), readFile(dir_.file("index")));

  // Deleting from a missing index leaves an empty one.
  ObjectRecord data;
  data.type = objTypeData;
  std::strcpy(data.mnemonic, "0000000d");
  EXPECT_EQ(CKR_GENERAL_ERROR, idxDeleteObject(file_, data));
  EXPECT_EQ("item=  0\r\n", readFile(dir_.file("data.index")));
}

TEST(IndexName, ChoosesTheIndexOfEachType) {
  const struct {
    std::int32_t type;
    CK_KEY_TYPE keyType;
    const char* name;
  } cases[] = {{1, CKK_RSA, "index"},
               {2, CKK_RSA, "index"},
               {3, CKK_EC, "index"},
               {4, CKK_RSA, "public.key.index"},
               {5, CKK_RSA, "private.key.index"},
               {4, CKK_EC, "ec.public.key.index"},
               {5, CKK_EC, "ec.private.key.index"},
               {6, CKK_RSA, "data.index"},
               {0, CKK_RSA, nullptr},
               {7, CKK_EC, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const char* name = idxNameForType(c.type, c.keyType);
    EXPECT_EQ(c.name ? std::string(c.name) : std::string("(none)"), name ? std::string(name) : std::string("(none)"));
  }
}

}  // namespace
}  // namespace zud
