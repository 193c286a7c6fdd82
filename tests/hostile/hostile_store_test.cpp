// Token directories and files laid out by someone hostile: index entries
// that name files elsewhere, FIFOs and symbolic links where files belong,
// a link where the log goes. And files that must be kept from other users.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/hostile/hostile_fixture.h"

namespace zudtest {
namespace {

// lstat reports a symbolic link itself rather than its target. The mask keeps the setuid, setgid
// and sticky bits, and a missing path gives 0, which never matches an expected mode.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A plain ObjectTest with no preset token, so each test lays out its own directories.
class HostileStoreTest : public ObjectTest {};

// The four bad mnemonics are a path that climbs out, upper-case hex, seven digits and a trailing
// slash. None of them may become an object.
TEST_F(HostileStoreTest, AMnemonicThatIsNotEightHexDigitsNamesNoFile) {
  const std::string victim = home_.file("victi.dat");
  writeFile(victim, "outside the token");
  makeToken([](TokenBuilder& token) {
    token.addData("inside", "good");
    for (const char* bad : {"../victi", "ABCDEF01", "1234567", "12345678/"}) {
      token.addEntry("data.index", IndexEntry{bad, descriptor("bad"), "", "", 6});
    }
  });
  CK_SESSION_HANDLE h = openSession(200);
  std::vector<CK_OBJECT_HANDLE> data = findClass(h, CKO_DATA);
  ASSERT_EQ(1u, data.size()) << "only the entry with a sound mnemonic is an object";
  EXPECT_EQ(bytesOf("inside"), value(h, data[0], CKA_VALUE));
  EXPECT_NE(std::string::npos, log().find("its mnemonic is not eight lower-case hex digits"));
  // Destroying the sound object must leave the file outside the token untouched; the last line
  // checks this.
  EXPECT_RV(CKR_OK, p11()->C_DestroyObject(h, data[0]));
  EXPECT_EQ("outside the token", readFile(victim));
}

TEST_F(HostileStoreTest, FifosInTheTokenDirectoryBlockNothing) {
  std::string dataMnemonic;
  {
    // The braces end the builder's lifetime before its data file is swapped for a FIFO.
    TokenBuilder token(tokenDir("t"));
    token.ensureIndex("index");
    token.ensureIndex("private.key.index");
    dataMnemonic = token.addData("value", "note");
  }
  // Listed, but a FIFO where its file should be.
  ASSERT_EQ(0, ::unlink((tokenDir("t") + "/" + dataMnemonic + ".dat").c_str()));
  // Opening a FIFO for reading blocks until a writer appears. A read that opens it this way would
  // hang, which withinSeconds turns into a failure.
  ASSERT_EQ(0, ::mkfifo((tokenDir("t") + "/" + dataMnemonic + ".dat").c_str(), 0644));
  // A second token whose index is a FIFO.
  ::mkdir(tokenDir("u").c_str(), 0755);
  // The second token has FIFOs in place of its index and tokauth files.
  ASSERT_EQ(0, ::mkfifo((tokenDir("u") + "/data.index").c_str(), 0644));
  ASSERT_EQ(0, ::mkfifo((tokenDir("u") + "/index").c_str(), 0644));
  ASSERT_EQ(0, ::mkfifo((tokenDir("u") + "/tokauth").c_str(), 0600));
  configure({{"T", tokenDir("t")}, {"U", tokenDir("u")}});

  // The calls run in a child process with 20 seconds allowed.
  EXPECT_EQ("", withinSeconds(20, [&]() -> std::string {
    if (initializeAndList() != std::vector<CK_SLOT_ID>{200, 201}) return "slot list";
    CK_SESSION_HANDLE h = openSession(200);
    std::vector<CK_OBJECT_HANDLE> data = findClass(h, CKO_DATA);
    if (data.size() != 1) return "data objects: " + std::to_string(data.size());
    Bytes got(16);
    CK_ATTRIBUTE value{CKA_VALUE, got.data(), static_cast<CK_ULONG>(got.size())};
    // The data object whose file is a FIFO must answer CKR_DEVICE_ERROR rather than block.
    if (p11()->C_GetAttributeValue(h, data[0], &value, 1) != CKR_DEVICE_ERROR) return "value of a FIFO";
    // Whatever the login answers, it answers.
    login(openSession(201), "1234");
    return "";
  }));
}

TEST_F(HostileStoreTest, SymbolicLinksOutOfTheTokenAreNotFollowed) {
  const std::string outside = home_.file("outside.dat");
  writeFile(outside, "OUTSIDE-SECRET");
  std::string dataMnemonic;
  makeToken([&](TokenBuilder& token) { dataMnemonic = token.addData("value", "note"); });
  const std::string file = tokenDir("t") + "/" + dataMnemonic + ".dat";
  ASSERT_EQ(0, ::unlink(file.c_str()));
  // The object's file is replaced by a link to a file outside the token, and reading the object's
  // value must then fail with CKR_DEVICE_ERROR.
  ASSERT_EQ(0, ::symlink(outside.c_str(), file.c_str()));
  CK_SESSION_HANDLE h = openSession(200);
  Bytes got;
  bool unavailable = false;
  EXPECT_RV(CKR_DEVICE_ERROR, read(h, onlyOfClass(h, CKO_DATA), CKA_VALUE, got, unavailable));
}

TEST_F(HostileStoreTest, TheLogIsPrivateAndNoLinkIsFollowedToIt) {
  // With umask 022, a file created with default mode 0666 would end up 0644, so finding 0600 shows
  // the module sets the mode itself.
  const mode_t oldMask = ::umask(022);
  configure({});
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EXPECT_EQ(0600u, modeOf(logPath()));

  // An older log readable by all is made private too.
  ::chmod(logPath().c_str(), 0644);
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EXPECT_EQ(0600u, modeOf(logPath()));

  // A link at the log's path: the file it names is left alone.
  const std::string victim = home_.file("victim");
  writeFile(victim, "keep me");
  ASSERT_EQ(0, ::unlink(logPath().c_str()));
  // The log path is replaced by a link to the victim file. The victim's content must survive, and
  // its mode must stay 0644.
  ASSERT_EQ(0, ::symlink(victim.c_str(), logPath().c_str()));
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EXPECT_EQ("keep me", readFile(victim));
  EXPECT_EQ(0644u, modeOf(victim) & 0777);
  ::umask(oldMask);
}

TEST_F(HostileStoreTest, PrivateDataObjectsAreKeptFromOtherUsers) {
  makeEmptyToken();
  CK_SESSION_HANDLE h = openSession(200);
  ASSERT_RV(CKR_OK, login(h, "1234"));
  CK_OBJECT_CLASS cls = CKO_DATA;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  struct Case {
    const char* value;
    CK_BBOOL* isPrivate;
    mode_t mode;
  };
  // The private value's file is expected at mode 0600 and the public one at 0644. Each file is
  // found through the mnemonic that mnemonicOfData gives for its value.
  for (const Case& c : {Case{"private value", &yes, 0600}, Case{"public value", &no, 0644}}) {
    SCOPED_TRACE(c.value);
    CK_ATTRIBUTE entries[] = {{CKA_CLASS, &cls, sizeof cls},
                              {CKA_TOKEN, &yes, 1},
                              {CKA_PRIVATE, c.isPrivate, 1},
                              {CKA_VALUE, const_cast<char*>(c.value), std::strlen(c.value)}};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_RV(CKR_OK, p11()->C_CreateObject(h, entries, 4, &object));
    EXPECT_EQ(c.mode, modeOf(tokenDir("t") + "/" + mnemonicOfData(c.value) + ".dat"));
  }
}

}  // namespace
}  // namespace zudtest
