// The opening of files that someone hostile may have put in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/safe_file.h"
#include "tests/support/temp_dir.h"

namespace zud {
namespace {

TEST(SafeFileTest, ReadsOnlyRegularFilesUpToTheCap) {
  zudtest::TempDir dir;
  const std::string file = dir.file("file");
  zudtest::writeFile(file, std::string(100, 'x'));
  ASSERT_EQ(0, ::symlink(file.c_str(), dir.file("link").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
  ASSERT_EQ(0, ::mkdir(dir.file("directory").c_str(), 0700));
  struct Case {
    const char* name;
    std::string path;
    std::size_t cap;
    bool read;
  };
  const Case cases[] = {
      {"regular file at the cap", file, 100, true},
      {"regular file over the cap", file, 99, false},
      {"symbolic link", dir.file("link"), 1000, false},
      {"FIFO without a writer", dir.file("fifo"), 1000, false},
      {"directory", dir.file("directory"), 1000, false},
      {"missing file", dir.file("missing"), 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content;
    EXPECT_EQ(c.read, safeReadWhole(c.path, c.cap, content));
    if (c.read) {
      EXPECT_EQ(100u, content.size());
    }
  }
}

TEST(SafeFileTest, CreatesPrivateFilesAndFollowsNoLink) {
  zudtest::TempDir dir;
  const mode_t oldMask = ::umask(0);
  const std::string path = dir.file("log");
  zudtest::writeFile(path, "old content");
  ::chmod(path.c_str(), 0666);
  {
    FileDescriptor fd = safeCreate(path, 0600);
    ASSERT_TRUE(fd);
    ASSERT_EQ(3, ::write(fd.get(), "new", 3));
  }
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ("new", zudtest::readFile(path));

  const std::string target = dir.file("target");
  zudtest::writeFile(target, "keep");
  ASSERT_EQ(0, ::symlink(target.c_str(), dir.file("link").c_str()));
  EXPECT_FALSE(safeCreate(dir.file("link"), 0600));
  EXPECT_EQ("keep", zudtest::readFile(target));
  ::umask(oldMask);
}

}  // namespace
}  // namespace zud
