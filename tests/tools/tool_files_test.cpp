// The files the programs of the store and of runtests write and read.
// Outputs are written whole or not at all: a link planted at the output path
// is replaced, never written through; a file size limit or a full disk ends
// the program with its write-failure code and leaves the old file and
// nothing else. An input that is a FIFO, a device or a directory ends the
// program at once with its code for an unreadable file.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "include/kestrune.h"
#include "tests/support/token_builder.h"
#include "tests/tools/store_fixture.h"
#include "tests/tools/tool_runner.h"

namespace zudtest {
namespace {

namespace fs = std::filesystem;

// One program and the arguments that make it write `out`.
struct WriterCase {
  const char* program;
  std::function<std::vector<std::string>(const std::string& out)> arguments;
  int writeFailure;  // its exit code when `out` cannot be written
  mode_t mode;       // of the file written
  // Its exit code under the file size limit, when another write fails
  // first (0: writeFailure).
  int sizeLimitFailure = 0;
};

class ToolFilesTest : public ToolStoreTest {
 protected:
  void SetUp() override {
    ToolStoreTest::SetUp();
    addToken(StoreKind::zudP11, "Alpha");
    ASSERT_EQ(0, runTool("WexlImportP12", withToken({"-infile", TestPki::get().file("user.p12"), "-password",
                                                      "secret", "-label", "mine", "-outkeyidfile", keyId_}))
                     .exitCode);
    ASSERT_EQ(0, runTool("WexlGetKeyIdListTok", withToken({"-indexfile", file("index"), "-path", home_.path(), "-user"}))
                     .exitCode);
    writeFile(certId_, readFile(file("userlist")));
    writeFile(message_, "attack at dawn");
    ASSERT_EQ(0, runTool("WexlRsaEncrypt", withToken({"-infile", message_, "-outfile", encrypted_, "-inkeyidfile",
                                                       keyId_, "-pkcs"}))
                     .exitCode);
    ASSERT_EQ(0, runTool("WexlSignSmime", signArguments(signature_)).exitCode);
  }

  std::vector<std::string> withToken(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), {"-tokid", "Alpha", "-tokpin", "1234"});
    return arguments;
  }
  std::vector<std::string> signArguments(const std::string& out) const {
    return {"-engine", "zudVP11", "-signform", "ENGINE", "-sign", "-signer", certId_, "-passin", "1234",
            "-in",     message_,  "-out",      out,      "-outform", "PEM", "-binary", "-nodetach"};
  }

  std::vector<WriterCase> cases() const {
    return {
        {"WexlImportP12",
         [this](const std::string& out) {
           return withToken({"-infile", TestPki::get().file("user.p12"), "-password", "secret", "-label", "mine",
                             "-outkeyidfile", out});
         },
         2, 0600},
        {"WexlGenerateKeyPair",
         [this](const std::string& out) {
           return withToken({"-numbits", "1024", "-F4", "-outkeyidfile", out});
         },
         // Under the size limit the new key's file in the token cannot be
         // written first: the module's failure.
         2, 0600, KESTRUNE_E_MODULE_FAILURE},
        {"WexlRsaEncrypt",
         [this](const std::string& out) {
           return withToken({"-infile", message_, "-outfile", out, "-inkeyidfile", keyId_, "-pkcs"});
         },
         2, 0600},
        {"WexlRsaDecrypt",
         [this](const std::string& out) {
           return withToken({"-infile", encrypted_, "-outfile", out, "-inkeyidfile", keyId_, "-pkcs"});
         },
         2, 0600},
        {"WexlGetTokenNameList", [](const std::string& out) { return std::vector<std::string>{"-outfile", out}; },
         2, 0644},
        {"WexlGetKeyIdListTok",
         [this](const std::string& out) {
           return withToken({"-indexfile", out, "-path", fs::path(out).parent_path().string()});
         },
         2, 0644},
        {"WexlViewCertificate",
         [this](const std::string& out) { return withToken({"-incertidfile", certId_, "-outfile", out}); }, 2,
         0644},
        {"WexlExportP12",
         [this](const std::string& out) {
           return withToken({"-inkeyidfile", certId_, "-outfile", out, "-password", "pw"});
         },
         38, 0600},
        {"WexlGetP7Properties",
         [this](const std::string& out) {
           return std::vector<std::string>{"-infile", signature_, "-outfile", out};
         },
         6, 0644},
        {"WexlSignSmime", [this](const std::string& out) { return signArguments(out); }, 6, 0644},
        {"WexlGetP11Properties",
         [](const std::string& out) {
           return std::vector<std::string>{"-dll", ZUD_MODULE_PATH, "-outfile", out};
         },
         5, 0644},
    };
  }

  // The names in a directory other than those expected.
  static std::vector<std::string> strays(const std::string& directory, const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) names.push_back(name);
    }
    return names;
  }

  const std::string keyId_ = file("keyid"), certId_ = file("certid"), message_ = file("message"),
                    encrypted_ = file("encrypted"), signature_ = file("signature.p7");
};

TEST_F(ToolFilesTest, APlantedLinkIsReplacedNotWrittenThrough) {
  const std::string victim = file("victim");
  for (const WriterCase& c : cases()) {
    SCOPED_TRACE(c.program);
    const std::string directory = file(std::string("link-") + c.program);
    fs::create_directories(directory);
    writeFile(victim, "victim");
    const std::string out = directory + "/out";
    ASSERT_EQ(0, ::symlink(victim.c_str(), out.c_str()));
    const mode_t old = ::umask(0);
    const ToolOutcome outcome = runTool(c.program, c.arguments(out));
    ::umask(old);
    EXPECT_EQ(0, outcome.exitCode) << outcome.output;
    EXPECT_EQ("victim", readFile(victim));
    struct stat st;
    ASSERT_EQ(0, ::lstat(out.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(c.mode, st.st_mode & 07777) << "given explicitly, whatever the umask";
  }
}

TEST_F(ToolFilesTest, AFileSizeLimitEndsTheProgramWithItsWriteFailureAndLeavesTheOldFile) {
  for (const WriterCase& c : cases()) {
    SCOPED_TRACE(c.program);
    const std::string directory = file(std::string("limit-") + c.program);
    fs::create_directories(directory);
    const std::string out = directory + "/out";
    writeFile(out, "old");
    // The signal keeps its default action: a program that let it through
    // would end by it.
    const ToolOutcome outcome = runProgram(toolPath(c.program), c.arguments(out), [] {
      const struct rlimit limit = {8, 8};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(c.sizeLimitFailure ? c.sizeLimitFailure : c.writeFailure, outcome.exitCode) << outcome.output;
    EXPECT_EQ("old", readFile(out));
    EXPECT_EQ(std::vector<std::string>{}, strays(directory, {"out"}));
  }
}

// A small tmpfs filled up; skipped where no file system can be mounted.
TEST_F(ToolFilesTest, AFullDiskEndsTheProgramWithItsWriteFailureAndLeavesTheOldFile) {
  const std::string disk = file("disk");
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "): the full disk is not tried";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  for (const WriterCase& c : cases()) writeFile(disk + "/" + c.program, "old");
  {
    // Fills the disk to its last byte.
    std::FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
    ASSERT_NE(nullptr, filler);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  std::vector<std::string> expected = {"filler"};
  for (const WriterCase& c : cases()) expected.push_back(c.program);
  for (const WriterCase& c : cases()) {
    SCOPED_TRACE(c.program);
    const std::string out = disk + "/" + c.program;
    const ToolOutcome outcome = runTool(c.program, c.arguments(out));
    EXPECT_EQ(c.writeFailure, outcome.exitCode) << outcome.output;
    EXPECT_EQ("old", readFile(out));
    EXPECT_EQ(std::vector<std::string>{}, strays(disk, expected));
  }
}

// An existing terminal, pipe or device at the output path (or /dev/stdout)
// is written, not replaced; a link to a FIFO elsewhere is replaced.
TEST_F(ToolFilesTest, ADeviceAtTheOutputPathIsWrittenDirectly) {
  const std::string link = file("to-null");
  ASSERT_EQ(0, ::symlink("/dev/null", link.c_str()));
  EXPECT_EQ(0, runTool("WexlViewCertificate", withToken({"-incertidfile", certId_, "-outfile", link})).exitCode);
  struct stat st;
  ASSERT_EQ(0, ::lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const ToolOutcome out =
      runTool("WexlViewCertificate", withToken({"-incertidfile", certId_, "-outfile", "/dev/stdout"}));
  EXPECT_EQ(0, out.exitCode);
  EXPECT_NE(std::string::npos, out.output.find("Test User"));
  const std::string fifo = file("planted-fifo"), toFifo = file("to-fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, ::symlink(fifo.c_str(), toFifo.c_str()));
  const ToolOutcome planted = runProgram(toolPath("WexlViewCertificate"),
                                         withToken({"-incertidfile", certId_, "-outfile", toFifo}), [] { ::alarm(30); });
  EXPECT_EQ(0, planted.exitCode);
  ASSERT_EQ(0, ::lstat(toFifo.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(2, runTool("WexlViewCertificate", withToken({"-incertidfile", certId_, "-outfile", "/dev/full"}))
                   .exitCode);
}

// Inputs that are no regular file: nothing blocks on a FIFO without a
// writer, and each program ends with its code for a file it cannot read.
TEST_F(ToolFilesTest, AnInputThatIsNoRegularFileEndsTheProgramAtOnce) {
  const std::string fifo = file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct Case {
    const char* program;
    std::function<std::vector<std::string>(const std::string& in)> arguments;
    int unreadable;
  };
  const Case cases[] = {
      {"WexlImportP12",
       [this](const std::string& in) {
         return withToken({"-infile", in, "-password", "secret", "-label", "x", "-outkeyidfile", file("k")});
       },
       37},
      {"WexlRsaEncrypt",
       [this](const std::string& in) {
         return withToken({"-infile", in, "-outfile", file("o"), "-inkeyidfile", keyId_, "-pkcs"});
       },
       2},
      {"WexlRsaDecrypt",
       [this](const std::string& in) {
         return withToken({"-infile", encrypted_, "-outfile", file("o"), "-inkeyidfile", in, "-pkcs"});
       },
       2},
      {"WexlExportP12",
       [this](const std::string& in) {
         return withToken({"-inkeyidfile", in, "-outfile", file("o"), "-password", "pw"});
       },
       2},
      {"WexlViewCertificate",
       [this](const std::string& in) { return withToken({"-incertidfile", in, "-outfile", file("o")}); }, 2},
      {"WexlDeleteCertificate", [this](const std::string& in) { return withToken({"-incertidfile", in}); }, 2},
      {"WexlGetP7Properties",
       [this](const std::string& in) { return std::vector<std::string>{"-infile", in, "-outfile", file("o")}; }, 2},
      {"WexlSignSmime",
       [this](const std::string& in) {
         std::vector<std::string> arguments = signArguments(file("o"));
         arguments[10] = in;  // -in
         return arguments;
       },
       2},
      {"WexlImportCertificateTok",
       [this](const std::string& in) { return withToken({"-incertfile", in, "-label", "x"}); }, 2},
  };
  for (const Case& c : cases) {
    for (const std::string& in : {fifo, home_.path(), std::string("/dev/zero")}) {
      SCOPED_TRACE(std::string(c.program) + " " + in);
      // A program that blocked would be ended by the alarm, and fail here.
      const ToolOutcome outcome = runProgram(toolPath(c.program), c.arguments(in), [] { ::alarm(30); });
      EXPECT_EQ(c.unreadable, outcome.exitCode) << outcome.output;
    }
  }
}

// Two keys of one name: a PKCS#12 file whose key hashes to the name of
// another key of the token is imported under the next free name, and the
// other key's files stay as they were.
TEST_F(ToolStoreTest, AnImportedKeyWhoseNameIsTakenTakesTheNextFreeName) {
  addToken(StoreKind::zudP11, "Alpha");
  BIO* bio = BIO_new_file(TestPki::get().file("user.key").c_str(), "r");
  ASSERT_NE(nullptr, bio);
  EVP_PKEY* userKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(nullptr, userKey);
  const std::string name = mnemonicOfKey(userKey);
  EVP_PKEY_free(userKey);
  const std::string token = zudTokenDirectory("Alpha");
  {
    TokenBuilder builder(token);
    builder.addPrivateKey(testKey(0), "1234", "victim", true, name);
    builder.addPublicKey(testKey(0), "victim", name);
  }
  const std::string victimKey = readFile(token + "/" + name + ".key"), victimPub = readFile(token + "/" + name + ".pub");
  const ToolOutcome outcome =
      runTool("WexlImportP12", {"-infile", TestPki::get().file("user.p12"), "-password", "secret", "-label", "mine",
                                "-outkeyidfile", file("k"), "-tokid", "Alpha", "-tokpin", "1234"});
  EXPECT_EQ(0, outcome.exitCode) << outcome.output;
  EXPECT_EQ(victimKey, readFile(token + "/" + name + ".key"));
  EXPECT_EQ(victimPub, readFile(token + "/" + name + ".pub"));
  char next[9];
  std::snprintf(next, sizeof next, "%08lx", (std::stoul(name, nullptr, 16) + 1) & 0xffffffffUL);
  for (const char* ending : {".key", ".pub", ".d0"}) {
    EXPECT_TRUE(fileExists(token + "/" + next + ending)) << next << ending;
  }
}

}  // namespace
}  // namespace zudtest
