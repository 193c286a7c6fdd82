/*
 * Tests the trace log. The fixture opens a file in a temporary directory at a given level, reads
 * it back whole and closes the log after each test. The tests cover four behaviours: how `trace`
 * filters and indents by level, how `traceDump` lays bytes out in columns, how `TraceBatch` holds
 * writes until the outermost batch ends, and when the log restarts, whether by `traceRotate` or by
 * the `ZUDP11LOGMAX` cap read at open.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <string>

#include "common/trace.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  void open(int level) { traceOpen(level, path_.c_str()); }
  std::string content() {
    return zudtest::readFile(path_);
  }
  void TearDown() override { traceClose(); }

  zudtest::TempDir dir_;
  // `dir_` is declared before `path_`, so it is built first and `path_` can name a file inside it.
  std::string path_ = dir_.file("test.log");
};

TEST_F(TraceTest, LevelsFilterAndIndent) {
  open(3);
  for (int level = 1; level <= 5; ++level) trace(level, "L%d\n", level);
  // Level n is indented by n-1 spaces, so L1 has none, L2 one and L3 two; L4 and L5 are above the
  // open level 3 and are dropped.
  EXPECT_EQ("L1\n L2\n  L3\n", content());
  EXPECT_EQ(3, traceLevel());
  traceClose();
  EXPECT_EQ(0, traceLevel());
  // A closed log reports level 0, so this message is filtered out.
  trace(1, "after close\n");  // nothing, and no crash
}

TEST_F(TraceTest, OpeningTruncatesAndLongMessagesStayWhole) {
  open(5);
  trace(1, "old\n");
  // Reopening truncates the file, so "old\n" is gone.
  open(5);
  std::string big(5000, 'x');
  trace(5, "%s\n", big.c_str());
  // The 5000-character message comes out whole behind its four-space level-5 indent.
  EXPECT_EQ("    " + big + "\n", content());
}

TEST_F(TraceTest, DumpShowsEachByteDownwards) {
  open(5);
  const unsigned char bytes[] = {0x41, 0x00, 0x7A};
  EXPECT_EQ(0, traceDump(bytes, 3, 1));
  // Each byte gets one column over three lines: high hex digit, low hex digit, then the character
  // or '.' when unprintable, and a blank line ends the dump. So 0x41 gives 4,1,A; 0x00 gives
  // 0,0,'.'; 0x7A gives 7,A,z.
  EXPECT_EQ("407\n10A\nA.z\n\n", content());
}

TEST_F(TraceTest, DumpCutsChunksOf80AndRespectsTheLevel) {
  open(2);
  unsigned char bytes[81];
  for (int i = 0; i < 81; ++i) bytes[i] = static_cast<unsigned char>(0x20 + i);
  // Level 3 is above the open level 2, so the dump returns 1 and writes nothing; a zero-length
  // dump returns 0 and also writes nothing.
  EXPECT_EQ(1, traceDump(bytes, 81, 3));
  EXPECT_EQ(0, traceDump(bytes, 0, 1));
  EXPECT_EQ("", content());
  EXPECT_EQ(0, traceDump(bytes, 81, 2));
  std::string text = content();
  // Two chunks: 4 lines of 80 columns, then 4 lines of 1 column.
  EXPECT_EQ(3u * 80 + 4 + 3u * 1 + 4, text.size());
  EXPECT_EQ('\n', text[80]);
  // The 81st byte is 0x20+80 = 0x70, so the second chunk's column reads 7, 0, p.
  EXPECT_EQ("7\n0\np\n\n", text.substr(3 * 80 + 4));
}

TEST_F(TraceTest, ABatchWritesItsMessagesWhenItEndsOrBeforeTheLogCloses) {
  open(5);
  {
    TraceBatch outer;
    trace(1, "one\n");
    {
      TraceBatch inner;
      trace(2, "two\n");
    }
    EXPECT_EQ("", content()) << "kept until the outermost batch ends";
    traceDump("A", 1, 1);
  }
  // Both messages and the dump of "A" (0x41, giving 4, 1, A) appear in call order once the outer
  // batch ends.
  EXPECT_EQ("one\n two\n4\n1\nA\n\n", content());
  {
    TraceBatch batch;
    trace(1, "last\n");
    // Closing the log writes the batch's pending "last\n" first; the trace after close is lost.
    traceClose();
    trace(1, "after close\n");
  }
  EXPECT_EQ("one\n two\n4\n1\nA\n\nlast\n", content());
}

TEST_F(TraceTest, RotationNeedsBothAgeAndSize) {
  open(5);
  std::string kilobyte(1023, 'k');
  // Each line is 1023 'k' plus a newline, 1024 bytes, so 1025 lines make exactly 1025 KiB.
  for (int i = 0; i < 1025; ++i) trace(1, "%s\n", kilobyte.c_str());  // 1025 KiB: over the limit
  EXPECT_EQ(0, traceRotate(120, 1024)) << "young log";
  // Backdating the open time by 121 seconds makes the log older than the 120-second age.
  traceSetOpenedAt(std::time(nullptr) - 121);
  EXPECT_EQ(0, traceRotate(0, 1024)) << "age 0 disables";
  EXPECT_EQ(0, traceRotate(120, 1025)) << "not past the size";
  EXPECT_EQ(1, traceRotate(120, 1024));
  // A rotation empties the log.
  EXPECT_EQ("", content());
  EXPECT_EQ(0, traceRotate(120, 1024)) << "restarted log is young again";
}

// ZUDP11LOGMAX (MiB) caps the log: the write that would take it past the
// cap starts it over, within the call as across calls; 0 lifts the cap, and
// a value that is no number leaves the default of 64 MiB.
TEST_F(TraceTest, SizeLimitStartsTheLogOver) {
  struct Case {
    const char* setting;
    bool restarts;
  } cases[] = {{"1", true}, {"0", false}, {"many", false}, {"-1", false}};
  const std::string kilobyte(1023, 'k');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ::setenv("ZUDP11LOGMAX", c.setting, 1);
    // The setting is read when the log opens, so it can be unset right after.
    open(5);
    ::unsetenv("ZUDP11LOGMAX");
    for (int i = 0; i < 1100; ++i) trace(1, "%s\n", kilobyte.c_str());
    {
      TraceBatch batch;
      trace(1, "last\n");
    }
    const std::string log = content();
    EXPECT_EQ(c.restarts ? 76u * 1024 + 5 : 1100u * 1024 + 5, log.size());
    EXPECT_EQ("last\n", log.substr(log.size() - 5));
  }
}

}  // namespace
}  // namespace zud
