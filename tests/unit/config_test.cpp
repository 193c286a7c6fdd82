#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "module/core/config.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

TEST(CfgValue, FindsValuesAnywhereInTheLine) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;  // nullptr: no value
  };
  const Case cases[] = {
      {"TOKID=Personal,TOKPATH=/store/p\n", "TOKID=", "Personal"},
      {"TOKID=Personal,TOKPATH=/store/p\n", "TOKPATH", "/store/p"},
      {"TOKPATH=D:\\T1,TOKID=T1", "TOKID=", "T1"},
      {"TOKPATH=D:\\T1,TOKID=T1", "TOKPATH", "D:\\T1"},
      {"TOKID=A,TOKPATH  = /with blanks /x\n", "TOKPATH", " /with blanks /x"},
      {"TOKID=A,TOKPATH=/a=b\r\n", "TOKPATH", "/a=b"},
      {"TOKID=,TOKPATH=/x\n", "TOKID=", nullptr},
      {"TOKID=A,TOKPATH=\n", "TOKPATH", nullptr},
      {"TOKID=A,TOKPATH", "TOKPATH", nullptr},
      {"\n", "TOKID=", nullptr},
      {"# comment\n", "TOKPATH", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.key);
    char value[cfgValueSize] = "unchanged";
    std::size_t length = cfgValue(c.line, c.key, value, sizeof value);
    if (c.value) {
      EXPECT_EQ(std::strlen(c.value), length);
      EXPECT_STREQ(c.value, value);
    } else {
      EXPECT_EQ(0u, length);
    }
  }
}

TEST(CfgValue, ReportsTheLengthOfAValueThatDoesNotFit) {
  std::string line = "TOKID=" + std::string(300, 'x');
  char value[cfgValueSize] = "unchanged";
  EXPECT_EQ(300u, cfgValue(line.c_str(), "TOKID=", value, sizeof value));
  EXPECT_STREQ("unchanged", value);
}

class CfgReadTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZUDP11PATH", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZUDP11PATH"); }
  int readWith(const std::string& content) {
    zudtest::writeFile(home_.file("zudP11.cfg"), content);
    return cfgRead(&table_);
  }
  ~CfgReadTest() override { cfgFree(table_); }

  zudtest::TempDir home_;
  ConfigTable* table_ = nullptr;
};

TEST_F(CfgReadTest, ResultCodesOfWholeFiles) {
  const std::string longValue(256, 'v');
  struct Case {
    const char* name;
    std::string content;
    int rc;
    unsigned count;
  };
  const Case cases[] = {
      {"two tokens", "TOKID=A,TOKPATH=/a\nTOKPATH=/b,TOKID=B\n", cfgOk, 2},
      {"no final newline", "TOKID=A,TOKPATH=/a", cfgOk, 1},
      {"empty file", "", cfgOk, 0},
      {"trailing empty line", "TOKID=A,TOKPATH=/a\n\n", cfgNoTokenId, 0},
      {"comment line", "# tokens\nTOKID=A,TOKPATH=/a\n", cfgNoTokenId, 0},
      {"no path", "TOKID=A\n", cfgNoTokenPath, 0},
      {"value of 255", "TOKID=A,TOKPATH=" + longValue.substr(1) + "\n", cfgOk, 1},
      {"value of 256", "TOKID=A,TOKPATH=" + longValue + "\n", cfgValueTooLong, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfgFree(table_);
    table_ = nullptr;
    EXPECT_EQ(c.rc, readWith(c.content));
    if (c.rc == cfgOk) {
      ASSERT_NE(nullptr, table_);
      EXPECT_EQ(c.count, table_->count);
    } else {
      EXPECT_EQ(nullptr, table_);
    }
  }
}

TEST_F(CfgReadTest, MissingFileMeansNoTokensAndMissingPathIsAnError) {
  ASSERT_EQ(cfgOk, cfgRead(&table_));
  EXPECT_EQ(0u, table_->count);
  ::unsetenv("ZUDP11PATH");
  ConfigTable* none = nullptr;
  EXPECT_EQ(cfgNoPath, cfgRead(&none));
  EXPECT_EQ(nullptr, none);
}

TEST_F(CfgReadTest, ReadsAtMost32Lines) {
  std::string content;
  for (int i = 0; i < 40; ++i) content += "TOKID=T" + std::to_string(i) + ",TOKPATH=/t\n";
  content += "\n";  // never reached
  ASSERT_EQ(cfgOk, readWith(content));
  EXPECT_EQ(32u, table_->count);
}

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
