// What a new user meets first: where the configuration is found, the help
// of every program, the line on standard error when something fails, and
// PINs and passwords given without the command line (files, a pipe, a
// prompt on a terminal).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "include/cryptoki.h"
#include "include/kestrune.h"
#include "tests/support/child_process.h"
#include "tests/tools/store_fixture.h"
#include "tests/tools/tool_runner.h"

namespace zudtest {
namespace {

// ---------------------------------------------------------------------------
// The configuration search: ZUDP11PATH, else $XDG_CONFIG_HOME/zudP11 or
// ~/.config/zudP11 when it exists, else nothing. Each case runs with its own
// environment: the modules in a child process, the tool as one.

// Where a case's environment points.
enum class Search { pathSet, xdgDirectory, homeDirectory, nothing };

const char* searchName(Search search) {
  switch (search) {
    case Search::pathSet: return "ZUDP11PATH set";
    case Search::xdgDirectory: return "unset, $XDG_CONFIG_HOME/zudP11 exists";
    case Search::homeDirectory: return "unset, ~/.config/zudP11 exists";
    default: return "unset, no directory";
  }
}

class ConfigSearchTest : public ::testing::Test {
 protected:
  // A token "Found" configured in `directory` with zudP11.cfg only (no
  // zudVirtualP11.cfg: zudVP11 serves the zudP11 beside it).
  void configureIn(const std::string& directory) {
    std::filesystem::create_directories(directory);
    std::filesystem::create_directories(root_.file("token"));
    writeFile(directory + "/zudP11.cfg", "# the one token\nTOKID=Found, TOKPATH=" + root_.file("token") + "\n\n");
  }

  // Sets the environment of the case in this process (restored by TearDown).
  void enter(Search search) {
    ::unsetenv("ZUDP11PATH");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KESTRUNE_MODULE");
    const std::string home = root_.file("home-" + std::to_string(static_cast<int>(search)));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    switch (search) {
      case Search::pathSet:
        configureIn(root_.file("named"));
        ::setenv("ZUDP11PATH", root_.file("named").c_str(), 1);
        break;
      case Search::xdgDirectory:
        configureIn(root_.file("xdg/zudP11"));
        ::setenv("XDG_CONFIG_HOME", root_.file("xdg").c_str(), 1);
        break;
      case Search::homeDirectory: configureIn(home + "/.config/zudP11"); break;
      case Search::nothing: break;
    }
  }
  void SetUp() override {
    const char* home = std::getenv("HOME");
    savedHome_ = home ? home : "";
  }
  void TearDown() override {
    ::setenv("HOME", savedHome_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("ZUDP11PATH");
  }

  // In a child: the module's C_Initialize result, and with CKR_OK its slot
  // count, as the exit code (slot count, or 100 + the CK_RV).
  static int slotsThrough(const char* modulePath) {
    const pid_t child = forkChild([modulePath] {
      void* library = ::dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
      if (!library) return 99;
      auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
      CK_FUNCTION_LIST_PTR p11 = nullptr;
      if (!getList || getList(&p11) != CKR_OK) return 98;
      const CK_RV rv = p11->C_Initialize(nullptr);
      if (rv != CKR_OK) return 100 + static_cast<int>(rv);
      CK_ULONG count = 0;
      if (p11->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return 97;
      p11->C_Finalize(nullptr);
      return static_cast<int>(count);
    });
    return awaitChild(child, 60);
  }

  TempDir root_;
  std::string savedHome_;
};

TEST_F(ConfigSearchTest, ModulesAndToolsFindTheSameDirectory) {
  struct Case {
    Search search;
    int direct;    // zudP11: slots, or 100 + CK_RV
    int virtual_;  // zudVP11 without zudVirtualP11.cfg
    int toolCode;  // WexlGetTokenNameList
  };
  const Case cases[] = {
      {Search::pathSet, 1, 1, 0},
      {Search::xdgDirectory, 1, 1, 0},
      {Search::homeDirectory, 1, 1, 0},
      {Search::nothing, 100 + static_cast<int>(CKR_CANCEL), 100 + static_cast<int>(CKR_FUNCTION_FAILED),
       KESTRUNE_E_MODULE_INIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(searchName(c.search));
    enter(c.search);
    EXPECT_EQ(c.direct, slotsThrough(ZUD_MODULE_PATH));
    EXPECT_EQ(c.virtual_, slotsThrough(ZUD_VIRTUAL_MODULE_PATH));

    const std::string list = root_.file("tokens.txt");
    const ToolOutcome outcome = runTool("WexlGetTokenNameList", {"-outfile", list});
    EXPECT_EQ(c.toolCode, outcome.exitCode) << outcome.errors;
    if (c.toolCode == 0) {
      EXPECT_EQ("TokenLabel=Found,TokenManufacturer=Dorvane S.p.A;\n", readFile(list));
      EXPECT_EQ("", outcome.errors);
    } else {
      // The one line says what to set.
      EXPECT_TRUE(isOneLine(outcome.errors, "WexlGetTokenNameList: cannot open the store: ")) << outcome.errors;
      EXPECT_NE(std::string::npos, outcome.errors.find("set ZUDP11PATH")) << outcome.errors;
    }
    std::filesystem::remove(list);
  }
}

// WexlGetP11Properties says what to set when a module finds no configuration.
TEST_F(ConfigSearchTest, PropertiesSaysWhatToSet) {
  enter(Search::nothing);
  const ToolOutcome outcome = runTool("WexlGetP11Properties", {"-dll", ZUD_MODULE_PATH, "-outfile", root_.file("r")});
  EXPECT_EQ(4, outcome.exitCode);
  EXPECT_TRUE(isOneLine(outcome.errors, "WexlGetP11Properties: the module's C_Initialize returned CKR_CANCEL; "))
      << outcome.errors;
  EXPECT_NE(std::string::npos, outcome.errors.find("set ZUDP11PATH")) << outcome.errors;
}

// ---------------------------------------------------------------------------
// Help: every program answers -h and --help from its option table.

struct Program {
  const char* name;
  std::vector<std::string> options;  // some rows its usage must show
};

const std::vector<Program>& everyProgram() {
  static const std::vector<Program> programs = {
      {"WexlImportP12", {"-infile FILE", "-password PASSWORD, -passwordfile FILE", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlExportP12", {"-inkeyidfile FILE", "-chain", "-password PASSWORD, -passwordfile FILE"}},
      {"WexlGenerateKeyPair", {"-numbits BITS", "-F4", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlRsaEncrypt", {"-infile FILE", "-oaep", "-pkcs", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlRsaDecrypt", {"-inkeyidfile FILE", "-oaep", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlGetTokenNameList", {"-outfile FILE"}},
      {"WexlGetKeyIdListTok", {"-indexfile FILE", "-path DIR", "-user", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlViewCertificate", {"-incertidfile FILE", "-outfile FILE", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlDeleteCertificate", {"-incertidfile FILE", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlGetP11Properties", {"-dll MODULE", "-outfile FILE"}},
      {"WexlImportCertificateTok", {"-incertfile FILE", "-label LABEL", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlCertificateIsTrusted", {"-CAtokid TOKEN", "-tokpin PIN, -tokpinfile FILE"}},
      {"WexlGetP7Properties", {"-infile FILE", "-outfile FILE"}},
      {"WexlSignSmime", {"-engine MODULE", "-passin PIN, -passinfile FILE", "-verify"}},
      {"runtests", {}},
  };
  return programs;
}

TEST(ProgramHelp, EveryProgramAnswersHelpAndNamesABadOption) {
  for (const Program& program : everyProgram()) {
    for (const char* help : {"-h", "--help"}) {
      SCOPED_TRACE(std::string(program.name) + " " + help);
      const ToolOutcome outcome = runTool(program.name, {help});
      EXPECT_EQ(0, outcome.exitCode);
      EXPECT_EQ(0u, outcome.output.find(std::string("Usage: ") + program.name + " [options]\n")) << outcome.output;
      EXPECT_NE(std::string::npos, outcome.output.find("  -h, --help ")) << outcome.output;
      for (const std::string& row : program.options) {
        EXPECT_NE(std::string::npos, outcome.output.find("  " + row + " ")) << row << "\n" << outcome.output;
      }
      EXPECT_EQ("", outcome.errors);
    }
    SCOPED_TRACE(program.name);
    const ToolOutcome bad = runTool(program.name, {"-nosuchoption"});
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_TRUE(isOneLine(bad.errors, std::string(program.name) + ": unknown option \"-nosuchoption\"")) << bad.errors;
  }
}

// A stray word is not repeated: it may be a PIN whose option was left out.
TEST(ProgramHelp, AStrayWordIsNotShown) {
  const ToolOutcome outcome = runTool("WexlDeleteCertificate", {"-tokid", "T", "quietpin", "-incertidfile", "c"});
  EXPECT_EQ(1, outcome.exitCode);
  EXPECT_TRUE(isOneLine(outcome.errors, "WexlDeleteCertificate: argument 3 is no option (see --help)"))
      << outcome.errors;
}

// -h after a value option is that option's value, not a request for help.
TEST(ProgramHelp, AValueThatReadsHelpIsAValue) {
  const ToolOutcome outcome = runTool("WexlGetTokenNameList", {"-outfile", "-h", "-bad"});
  EXPECT_EQ(1, outcome.exitCode);
  EXPECT_EQ("Starting ....bad parameters", outcome.output);
}

// ---------------------------------------------------------------------------
// A token whose PIN is "1234", holding a key pair with its certificate.

class PinTest : public ToolStoreTest {
 protected:
  void SetUp() override {
    ToolStoreTest::SetUp();
    addToken(StoreKind::zudP11, "Alpha");
    const ToolOutcome imported =
        runTool("WexlImportP12", {"-infile", TestPki::get().file("user.p12"), "-password", "secret", "-label", "mine",
                                  "-tokid", "Alpha", "-tokpin", "1234", "-outkeyidfile", keyIdFile_});
    ASSERT_EQ(0, imported.exitCode) << imported.errors;
    writeFile(certIdFile_, "TokenLabel=Alpha:KeyLabel=mine,KeyId=" + readFile(keyIdFile_) + ";\n");
    writeFile(plainFile_, "a message");
    std::filesystem::create_directories(file("lists"));
  }

  // The command lines of every program that logs in, with `pin` in place of
  // the PIN option's value: name, arguments.
  std::vector<std::pair<std::string, std::vector<std::string>>> loginCommands(
      const std::vector<std::string>& pin) const {
    auto with = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), pin.begin(), pin.end());
      return arguments;
    };
    const std::vector<std::string> rsa = {"-infile", plainFile_,     "-outfile", file("out"), "-tokid",
                                          "Alpha",   "-inkeyidfile", keyIdFile_, "-pkcs"};
    return {
        {"WexlImportP12", with({"-infile", TestPki::get().file("solo.p12"), "-password", "secret", "-label", "other",
                                "-tokid", "Alpha", "-outkeyidfile", file("other.keyid")})},
        {"WexlExportP12",
         with({"-inkeyidfile", certIdFile_, "-outfile", file("out.p12"), "-password", "p", "-tokid", "Alpha"})},
        {"WexlGenerateKeyPair", with({"-tokid", "Alpha", "-numbits", "1024", "-F4", "-outkeyidfile", file("gen")})},
        {"WexlRsaEncrypt", with(rsa)},
        {"WexlRsaDecrypt", with(rsa)},
        {"WexlGetKeyIdListTok", with({"-tokid", "Alpha", "-indexfile", file("index"), "-path", file("lists")})},
        {"WexlViewCertificate", with({"-incertidfile", certIdFile_, "-outfile", file("view"), "-tokid", "Alpha"})},
        {"WexlDeleteCertificate", with({"-incertidfile", certIdFile_, "-tokid", "Alpha"})},
        {"WexlImportCertificateTok",
         with({"-incertfile", TestPki::get().file("solo.pem"), "-tokid", "Alpha", "-label", "cert"})},
        {"WexlCertificateIsTrusted", with({"-tokid", "Alpha", "-incertidfile", certIdFile_, "-CAtokid", "Alpha"})},
    };
  }

  const std::string keyIdFile_ = file("user.keyid");
  const std::string certIdFile_ = file("user.certid");
  const std::string plainFile_ = file("plain");
};

// A wrong PIN ends every program with the login's code and one line that
// says so, and nothing in the token changes.
TEST_F(PinTest, AWrongPinEndsEveryProgramWithTheLoginFailure) {
  for (const auto& [program, arguments] : loginCommands({"-tokpin", "9999"})) {
    SCOPED_TRACE(program);
    const ToolOutcome outcome = runTool(program, arguments);
    EXPECT_EQ(KESTRUNE_E_PIN_INCORRECT, outcome.exitCode);
    EXPECT_TRUE(isOneLine(outcome.errors, program + ": cannot log in to the token: the token refused the PIN (26)"))
        << outcome.errors;
    EXPECT_EQ(std::string::npos, outcome.errors.find("9999"));
  }
  const ToolOutcome smime = runTool("WexlSignSmime", {"-engine", "zudVP11", "-sign", "-signer", certIdFile_, "-passin",
                                                      "9999", "-in", plainFile_, "-out", file("signed")});
  EXPECT_EQ(KESTRUNE_E_PIN_INCORRECT, smime.exitCode);
  EXPECT_TRUE(isOneLine(smime.errors, "WexlSignSmime: cannot log in to the token: ")) << smime.errors;
  // The certificate is still there.
  EXPECT_EQ(0, runTool("WexlViewCertificate",
                       {"-incertidfile", certIdFile_, "-outfile", file("view"), "-tokid", "Alpha", "-tokpin", "1234"})
                   .exitCode);
}

// A PIN from a file, from standard input as a pipe, the later option
// winning; a file that cannot be read; and no PIN at all off a terminal.
TEST_F(PinTest, PinsAndPasswordsFromFilesAndPipes) {
  writeFile(file("pin"), "1234\n");
  writeFile(file("pin-crlf"), "1234\r\nsecond line\n");
  writeFile(file("wrong"), "9999\n");
  writeFile(file("password"), "secret\n");
  const std::vector<std::string> list = {"-tokid", "Alpha", "-indexfile", file("index"), "-path", file("lists")};
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    const char* error;  // the start of the line on standard error, or "" for none
  };
  const Case cases[] = {
      {"a file", plus(list, {"-tokpinfile", file("pin")}), "", 0, ""},
      {"its first line, without CR", plus(list, {"-tokpinfile", file("pin-crlf")}), "", 0, ""},
      {"standard input as a pipe", plus(list, {"-tokpinfile", "-"}), "1234\n", 0, ""},
      {"without a line end", plus(list, {"-tokpinfile", "-"}), "1234", 0, ""},
      {"the later option wins", plus(list, {"-tokpin", "9999", "-tokpinfile", file("pin")}), "", 0, ""},
      {"the later option wins again", plus(list, {"-tokpinfile", file("pin"), "-tokpin", "9999"}), "",
       KESTRUNE_E_PIN_INCORRECT, "WexlGetKeyIdListTok: cannot log in to the token: "},
      {"a wrong PIN from a file", plus(list, {"-tokpinfile", file("wrong")}), "", KESTRUNE_E_PIN_INCORRECT,
       "WexlGetKeyIdListTok: cannot log in to the token: "},
      {"a missing file", plus(list, {"-tokpinfile", file("none")}), "", 2,
       "WexlGetKeyIdListTok: cannot read -tokpinfile \""},
      {"no PIN and no terminal", list, "1234\n", 1, "WexlGetKeyIdListTok: -tokpin is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolOutcome outcome = runTool("WexlGetKeyIdListTok", c.arguments, 0, c.input);
    EXPECT_EQ(c.exitCode, outcome.exitCode) << outcome.errors;
    if (*c.error) {
      EXPECT_TRUE(isOneLine(outcome.errors, c.error)) << outcome.errors;
    } else {
      EXPECT_EQ("", outcome.errors);
    }
  }
  // The PKCS#12 password from a pipe, the PIN from a file.
  const ToolOutcome imported =
      runTool("WexlImportP12",
              {"-infile", TestPki::get().file("solo.p12"), "-passwordfile", "-", "-label", "solo", "-tokid", "Alpha",
               "-tokpinfile", file("pin"), "-outkeyidfile", file("solo.keyid")},
              0, "secret\n");
  EXPECT_EQ(0, imported.exitCode) << imported.errors;
  EXPECT_EQ("Starting ....", imported.output);
}

// The tool asks for the PIN on a terminal, without echo.
TEST_F(PinTest, APinLeftOutIsAskedOnTheTerminalWithoutEcho) {
  struct Case {
    const char* name;
    const char* typed;
    int exitCode;
  };
  for (const Case& c : {Case{"right PIN", "1234\n", 0}, Case{"wrong PIN", "9876\n", KESTRUNE_E_PIN_INCORRECT}}) {
    SCOPED_TRACE(c.name);
    const std::string path = toolPath("WexlGetKeyIdListTok");
    const std::vector<std::string> arguments = {path,          "-tokid", "Alpha",      "-indexfile",
                                                file("index"), "-path",  file("lists")};
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_NE(-1, child);
    if (child == 0) {
      std::vector<char*> argv;
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    // Everything the terminal shows, until the tool has ended and closed it.
    std::string screen;
    bool typed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd terminal{master, POLLIN, 0};
      if (::poll(&terminal, 1, 1000) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the tool has ended
      screen.append(buffer, static_cast<std::size_t>(n));
      if (!typed && screen.find("Token PIN: ") != std::string::npos) {
        ASSERT_EQ(static_cast<ssize_t>(std::strlen(c.typed)), ::write(master, c.typed, std::strlen(c.typed)));
        typed = true;
      }
    }
    ::close(master);
    const int exitCode = awaitChild(child, 10);  // killed when it has not ended
    EXPECT_TRUE(typed) << screen;
    EXPECT_EQ(c.exitCode, exitCode) << screen;
    EXPECT_EQ(std::string::npos, screen.find(std::string(c.typed, 4))) << "the PIN was echoed: " << screen;
  }
}

}  // namespace
}  // namespace zudtest
