/*
 * Fixture helpers that set up a module test around token directories. configure writes the
 * module's configuration file, then initializeAndList, openSession and login drive the module
 * through its Cryptoki function list. Checks that must run as another user go through
 * asUnprivileged, which forks a child that drops to uid and gid 65534 and reports back a string
 * over a pipe; onReadOnlyToken and unreadableForUnprivileged are built on it. ReadableCopies puts
 * copies of files where that child can read them.
 */
#include "tests/support/store_fixture.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/support/token_builder.h"

namespace zudtest {

void StoreTest::configure(const std::vector<std::pair<std::string, std::string>>& tokens) {
  std::string config;
  // Each pair becomes one line: {"T", "/h/t"} gives "TOKID=T,TOKPATH=/h/t\n", and an empty list
  // writes an empty file.
  for (const auto& token : tokens) config += "TOKID=" + token.first + ",TOKPATH=" + token.second + "\n";
  writeFile(home_.file("zudP11.cfg"), config);
}

std::vector<CK_SLOT_ID> StoreTest::initializeAndList(CK_BBOOL tokenPresent) {
  EXPECT_RV(CKR_OK, p11()->C_Initialize(nullptr));
  // Room for 40 slots; count goes in as that capacity and comes back as the number listed.
  CK_SLOT_ID ids[40];
  CK_ULONG count = 40;
  EXPECT_RV(CKR_OK, p11()->C_GetSlotList(tokenPresent, ids, &count));
  return std::vector<CK_SLOT_ID>(ids, ids + count);
}

CK_SESSION_HANDLE StoreTest::openSession(CK_SLOT_ID slot, CK_FLAGS flags) {
  CK_SESSION_HANDLE h = 0;
  EXPECT_RV(CKR_OK, p11()->C_OpenSession(slot, flags, nullptr, nullptr, &h));
  return h;
}

CK_SESSION_HANDLE StoreTest::startOnEmptyToken() {
  {
    // The inner scope destroys the builder, whose destructor writes the empty "index" file before
    // the module reads the configuration.
    TokenBuilder token(tokenDir("t"));
    token.ensureIndex("index");
  }
  configure({{"T", tokenDir("t")}});
  EXPECT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  return openSession(200);
}

CK_RV StoreTest::login(CK_SESSION_HANDLE session, const std::string& pin, CK_USER_TYPE user) {
  // C_Login takes a non-const pointer; the PIN is passed by its length, without a terminator.
  return p11()->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size());
}

CK_STATE StoreTest::state(CK_SESSION_HANDLE session) {
  CK_SESSION_INFO info{};
  EXPECT_RV(CKR_OK, p11()->C_GetSessionInfo(session, &info));
  return info.state;
}

std::string StoreTest::asUnprivileged(const std::function<std::string()>& check) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string message;
    // Groups and gid are dropped first, because once the uid is no longer root, setgroups and
    // setgid would be refused.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      message = "cannot drop to uid 65534";
    } else if (::getuid() == 0 || ::geteuid() == 0) {
      message = "still root";
    } else {
      message = check();
    }
    // _exit skips the atexit handlers and stdio flushes that the child inherited from the parent.
    ssize_t ignored = ::write(pipeFds[1], message.data(), message.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal still has whatever it wrote reported, behind this prefix.
  if (!WIFEXITED(status)) return "child died: " + message;
  return message;
}

// Mode 0755 lets the child enter ZUDP11PATH, and 0555 lets it read the token directory but not
// write it.
std::string StoreTest::onReadOnlyToken(const std::string& directory, const std::function<std::string()>& check) {
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(directory.c_str(), 0555);
  std::string failure = asUnprivileged(check);
  ::chmod(directory.c_str(), 0755);
  return failure;
}

std::string StoreTest::unreadableForUnprivileged(const std::vector<std::string>& paths) {
  return asUnprivileged([&]() -> std::string {
    for (const std::string& path : paths) {
      // access checks with the real uid, which is 65534 in the child; only the first unreadable
      // path is reported.
      if (::access(path.c_str(), R_OK) != 0) return "the unprivileged user (uid 65534) cannot read " + path;
    }
    return "";
  });
}

ReadableCopies::ReadableCopies() {
  ::chmod(dir_.path().c_str(), 0755);  // mkdtemp makes it 0700
}

std::string ReadableCopies::of(const std::string& path) const {
  // The copy is named by the file name alone, so two paths with the same file name share the first
  // copy made.
  const std::string copy = dir_.file(std::filesystem::path(path).filename().string());
  if (!fileExists(copy)) {
    std::filesystem::copy_file(path, copy);
    ::chmod(copy.c_str(), 0755);
  }
  return copy;
}

std::string field(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace zudtest
