/*
 * Tests the token configuration reader. configLineRead sorts one line into an entry, a skipped
 * line, or a bad line with a reason. cfgRead reads zudP11.cfg from the directory named by
 * ZUDP11PATH into a ConfigTable, which cfgGetTokenId and cfgGetTokenPath then query. The fixture
 * points ZUDP11PATH at a fresh temporary directory for each test and frees the table when the test
 * ends. A test that reads more than once must therefore free the earlier table itself.
 */
#include "module/core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/trace.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

// One line of a configuration file, as both modules read it.
TEST(ConfigLineRead, ReadsWhatPeopleWrite) {
  // For skipped lines, `id` and `path` are null and left unchecked.
  struct Case {
    const char* line;
    ConfigLineKind kind;
    const char* id;  // expected values of an entry, or the reason of a bad line in `id`
    const char* path;
  };
  // Per these cases: keys may come in either order, and blanks around keys and values are trimmed,
  // as is a trailing CR. An '=' inside a value is kept and extra keys are ignored. Keys are
  // case-sensitive, so lower-case keys count as a missing TOKID=.
  const Case cases[] = {
      {"TOKID=Personal,TOKPATH=/store/p", ConfigLineKind::entry, "Personal", "/store/p"},
      {"TOKPATH=D:\\T1,TOKID=T1", ConfigLineKind::entry, "T1", "D:\\T1"},
      {"TOKID=A, TOKPATH=/a", ConfigLineKind::entry, "A", "/a"},
      {"  TOKID = My Token ,\tTOKPATH  =/with blanks /x", ConfigLineKind::entry, "My Token", "/with blanks /x"},
      {"TOKID=A,TOKPATH= /lead and trail \t", ConfigLineKind::entry, "A", "/lead and trail"},
      {"TOKID=A,TOKPATH=/a=b\r", ConfigLineKind::entry, "A", "/a=b"},
      {"TOKID=A,TOKPATH=/a,COMMENT=other keys are ignored", ConfigLineKind::entry, "A", "/a"},
      {"", ConfigLineKind::skipped, nullptr, nullptr},
      {" \t\r", ConfigLineKind::skipped, nullptr, nullptr},
      {"# tokens", ConfigLineKind::skipped, nullptr, nullptr},
      {"   # TOKID=A,TOKPATH=/a", ConfigLineKind::skipped, nullptr, nullptr},
      {"TOKID=A", ConfigLineKind::bad, "no TOKPATH=", nullptr},
      {"TOKPATH=/a", ConfigLineKind::bad, "no TOKID=", nullptr},
      {"TOKID A,TOKPATH=/a", ConfigLineKind::bad, "no TOKID=", nullptr},
      {"TOKID=,TOKPATH=/x", ConfigLineKind::bad, "an empty TOKID value", nullptr},
      {"TOKID=A,TOKPATH=", ConfigLineKind::bad, "an empty TOKPATH value", nullptr},
      {"tokid=A,tokpath=/a", ConfigLineKind::bad, "no TOKID=", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\"");
    // The length limit is cfgValueSize - 1, which leaves room for the terminating NUL in a buffer
    // of cfgValueSize.
    const ConfigLine read = configLineRead(c.line, "TOKID", "TOKPATH", cfgValueSize - 1);
    // ASSERT ends the whole test at the first wrong kind, before any field that kind does not set
    // is read.
    ASSERT_EQ(static_cast<int>(c.kind), static_cast<int>(read.kind));
    if (c.kind == ConfigLineKind::entry) {
      EXPECT_EQ(c.id, read.first);
      EXPECT_EQ(c.path, read.second);
    } else if (c.kind == ConfigLineKind::bad) {
      EXPECT_EQ(c.id, read.reason);
    }
  }
}

class CfgReadTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZUDP11PATH", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZUDP11PATH"); }
  int readWith(const std::string& content) {
    zudtest::writeFile(home_.file("zudP11.cfg"), content);
    return cfgRead(&table_);
  }
  // cfgFree is also given a null table, here and in the loop below, when nothing was read.
  ~CfgReadTest() override { cfgFree(table_); }

  zudtest::TempDir home_;
  ConfigTable* table_ = nullptr;
};

// Skipped and bad lines take no entry, so the entries (and the slot ids
// given in their order) are those of the lines that name a token.
TEST_F(CfgReadTest, WholeFilesTheirEntriesInOrder) {
  // A path of 255 characters is kept. A path of 256 drops its own line, while the next line is
  // still read.
  const std::string longValue(256, 'v');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"two tokens", "TOKID=A,TOKPATH=/a\nTOKPATH=/b,TOKID=B\n", {"A", "B"}},
      {"no final newline", "TOKID=A,TOKPATH=/a", {"A"}},
      {"empty file", "", {}},
      {"trailing empty lines", "TOKID=A,TOKPATH=/a\n\n  \n", {"A"}},
      {"comments and CR LF", "# tokens\r\nTOKID=A,TOKPATH=/a\r\n\r\n# more\r\nTOKID=B,TOKPATH=/b\r\n", {"A", "B"}},
      {"a bad line between", "TOKID=A,TOKPATH=/a\nTOKID=X\nTOKID=B,TOKPATH=/b\n", {"A", "B"}},
      {"value of 255", "TOKID=A,TOKPATH=" + longValue.substr(1) + "\n", {"A"}},
      {"value of 256", "TOKID=A,TOKPATH=" + longValue + "\nTOKID=B,TOKPATH=/b\n", {"B"}},
      {"a line longer than 1023 characters", "TOKID=L,TOKPATH=/" + std::string(1100, 'x') + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass frees the previous table before cfgRead fills table_ again.
    cfgFree(table_);
    table_ = nullptr;
    ASSERT_EQ(cfgOk, readWith(c.content));
    ASSERT_NE(nullptr, table_);
    std::vector<std::string> ids;
    for (unsigned i = 0; i < table_->count; ++i) ids.push_back(table_->entries[i].tokenId);
    EXPECT_EQ(c.ids, ids);
  }
}

// The log names the line that cannot be read and why.
TEST_F(CfgReadTest, ABadLineIsTracedWithItsNumberAndReason) {
  const std::string log = home_.file("trace.log");
  traceOpen(5, log.c_str());
  ASSERT_EQ(cfgOk, readWith("# tokens\nTOKID=A,TOKPATH=/a\nTOKID=B\n"));
  traceClose();
  EXPECT_NE(std::string::npos, zudtest::readFile(log).find("line 3 cannot be read (no TOKPATH=)"))
      << zudtest::readFile(log);
}

// No config file has been written, which is not an error: the table exists and is empty. Without
// the variable, cfgRead fails and leaves its output null.
TEST_F(CfgReadTest, MissingFileMeansNoTokensAndMissingPathIsAnError) {
  ASSERT_EQ(cfgOk, cfgRead(&table_));
  EXPECT_EQ(0u, table_->count);
  ::unsetenv("ZUDP11PATH");
  ConfigTable* none = nullptr;
  EXPECT_EQ(cfgNoPath, cfgRead(&none));
  EXPECT_EQ(nullptr, none);
}

// 40 valid lines yield 32 entries, so reading stops after the 32nd line.
TEST_F(CfgReadTest, ReadsAtMost32Lines) {
  std::string content;
  for (int i = 0; i < 40; ++i) content += "TOKID=T" + std::to_string(i) + ",TOKPATH=/t\n";
  content += "\n";  // never reached
  ASSERT_EQ(cfgOk, readWith(content));
  EXPECT_EQ(32u, table_->count);
}

// Indices start at 0, so the third line is index 2. A lookup by id returns the index of the last
// matching line, here 2 with "/second". A miss returns -1 and leaves an empty string in the
// buffer.
TEST_F(CfgReadTest, LookupsByIndexAndByIdTheLaterLineWinning) {
  ASSERT_EQ(cfgOk, readWith("TOKID=A,TOKPATH=/first\nTOKID=B,TOKPATH=/b\nTOKID=A,TOKPATH=/second\n"));
  char buffer[cfgValueSize];
  EXPECT_EQ(2, cfgGetTokenId(table_, 2, buffer));
  EXPECT_STREQ("A", buffer);
  EXPECT_EQ(-1, cfgGetTokenId(table_, 3, buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(-1, cfgGetTokenId(table_, -1, buffer));
  EXPECT_EQ(2, cfgGetTokenPath(table_, "A", buffer));
  EXPECT_STREQ("/second", buffer);
  EXPECT_EQ(1, cfgGetTokenPath(table_, "B", buffer));
  EXPECT_STREQ("/b", buffer);
  EXPECT_EQ(-1, cfgGetTokenPath(table_, "C", buffer));
  EXPECT_STREQ("", buffer);
}

}  // namespace
}  // namespace zud
