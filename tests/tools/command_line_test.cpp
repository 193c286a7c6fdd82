// The store tools' command lines as scripts give them: the grammar, the
// required options in each tool's order, bad values, and the messages of the
// printing tools. None of these cases reaches a token; the store is empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "include/kestrune.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_runner.h"

namespace zudtest {
namespace {

// One row of a tool's table: a label for the trace, the arguments after the program name, and the
// exit code and standard output the run must give.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;
};

// Each test gets a fresh temporary directory as ZUDP11PATH, so every tool sees a store with no
// configured token.
class CommandLineTest : public ::testing::Test {
 protected:
  // An empty store: zudVP11 with no module, so no token is found.
  void SetUp() override {
    ::setenv("ZUDP11PATH", home_.path().c_str(), 1);
    ::unsetenv("KESTRUNE_MODULE");
  }
  // Only ZUDP11PATH is reset here; KESTRUNE_MODULE is cleared in SetUp and by
  // expectStoreNotOpened, so a test that sets it cannot leak it into the next test.
  void TearDown() override { ::unsetenv("ZUDP11PATH"); }

  // Runs each case as a separate process of `program` and compares its exit code and standard
  // output. Standard error is compared only for failing cases.
  void check(const char* program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // The trace names the program and the case, because one test body runs many rows through
      // this loop.
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      const ToolOutcome outcome = runTool(program, c.arguments);
      EXPECT_EQ(c.exitCode, outcome.exitCode);
      EXPECT_EQ(c.output, outcome.output);
      // Every failure says what failed, in one line on standard error.
      if (c.exitCode != 0) {
        // The prefix is the program name and a colon, e.g. "WexlImportP12: ".
        EXPECT_TRUE(isOneLine(outcome.errors, std::string(program) + ": ")) << outcome.errors;
      }
    }
  }

  // Defined after the tests. It is run once per broken module and changes KESTRUNE_MODULE while it
  // runs.
  void expectStoreNotOpened(const std::string& module);

  TempDir home_;
  // A path in the store directory that the tools are given as an output file. It depends on home_
  // being declared first, so the directory exists when this initializer runs.
  const std::string file_ = home_.file("file");
};

// There is no newline after the dots. Each message is expected to follow it directly, as in
// "Starting ....no infile specified".
const std::string starting = "Starting ....";

// The message names the first missing option in the order infile, password, tokid, tokpin, label,
// outkeyidfile. A value option takes the next word whatever it is, even an empty string or another
// option. Only a value option with nothing after it, or an unknown word, gives "bad parameters".
TEST_F(CommandLineTest, ImportP12) {
  check("WexlImportP12",
        {
            {"no arguments", {}, 1, starting + "no infile specified"},
            {"no -password", {"-infile", "a.p12"}, 1, starting + "no password specified"},
            {"no -tokid", {"-infile", "a.p12", "-password", "p"}, 1, starting + "no tokid specified"},
            {"no -tokpin", {"-tokid", "T", "-infile", "a.p12", "-password", "p"}, 1, starting + "no tokpin specified"},
            {"no -label", {"-tokid", "T", "-tokpin", "1234", "-infile", "a.p12", "-password", "p"}, 1,
             starting + "no label specified"},
            {"no -outkeyidfile",
             {"-tokid", "T", "-tokpin", "1234", "-label", "l", "-infile", "a.p12", "-password", "p"}, 1,
             starting + "no outkeyidfile specified"},
            {"-outkeyidfile alone is checked last", {"-outkeyidfile", "k"}, 1, starting + "no infile specified"},
            {"an empty value counts as given", {"-infile", ""}, 1, starting + "no password specified"},
            {"a value option takes an option as its value", {"-infile", "-password"}, 1,
             starting + "no password specified"},
            {"-tokid without a value", {"-infile", "a.p12", "-tokid"}, 1, starting + "bad parameters"},
            {"unknown option", {"-infile", "a.p12", "-out", "x"}, 1, starting + "bad parameters"},
            {"options are case-sensitive", {"-INFILE", "a.p12"}, 1, starting + "bad parameters"},
            {"options are compared whole", {"-infil", "a.p12"}, 1, starting + "bad parameters"},
            {"a value alone", {"a.p12"}, 1, starting + "bad parameters"},
        });
}

// This tool reports only a missing -inkeyidfile and, in the case shown, a missing -tokid. Every
// other bad line prints just the starting line and exits 1.
TEST_F(CommandLineTest, ExportP12) {
  check("WexlExportP12",
        {
            {"no arguments", {}, 1, starting + "inkeyidfile not specified"},
            {"no -outfile", {"-inkeyidfile", "c", "-password", "p"}, 1, starting},
            {"no -password", {"-inkeyidfile", "c", "-outfile", "o"}, 1, starting},
            {"no -tokid", {"-inkeyidfile", "c", "-outfile", "o", "-password", "p", "-tokpin", "1"}, 1,
             starting + "tokid not specified"},
            {"no -tokpin", {"-inkeyidfile", "c", "-outfile", "o", "-password", "p", "-tokid", "T"}, 1, starting},
            {"-chain takes no value", {"-chain", "-inkeyidfile", "c"}, 1, starting},
            {"unknown option is silent", {"-inkeyidfile", "c", "-chains"}, 1, starting},
            {"value option at the end is silent", {"-inkeyidfile"}, 1, starting},
        });
}

// Every row except the first two starts with a valid token and PIN, so each row lacks exactly the
// one thing its name says.
TEST_F(CommandLineTest, GenerateKeyPair) {
  const std::vector<std::string> tokenAndPin = {"-tokid", "T", "-tokpin", "1234"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = tokenAndPin;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // This tool prints nothing on standard output, not even the starting line, however its command
  // line fails.
  check("WexlGenerateKeyPair",
        {
            {"no arguments", {}, 1, ""},
            {"no -tokpin", {"-tokid", "T", "-numbits", "1024", "-F4", "-outkeyidfile", file_}, 1, ""},
            {"no -numbits", with({"-F4", "-outkeyidfile", file_}), 1, ""},
            {"no exponent", with({"-numbits", "1024", "-outkeyidfile", file_}), 1, ""},
            {"no -outkeyidfile", with({"-numbits", "1024", "-f4"}), 1, ""},
            {"-numbits abc", with({"-numbits", "abc", "-3", "-outkeyidfile", file_}), 1, ""},
            {"-numbits negative", with({"-numbits", "-1024", "-3", "-outkeyidfile", file_}), 1, ""},
            {"-numbits beyond int", with({"-numbits", "99999999999", "-3", "-outkeyidfile", file_}), 1, ""},
            {"-numbits without a value", with({"-F4", "-outkeyidfile", file_, "-numbits"}), 1, ""},
            {"-f4 is not -F 4", with({"-numbits", "1024", "-F", "-outkeyidfile", file_}), 1, ""},
        });
  // Every row fails before a key is made, so the key id file must never be written.
  EXPECT_FALSE(fileExists(file_));
}

TEST_F(CommandLineTest, RsaEncryptAndDecrypt) {
  // Both programs share the same grammar and the same expected results, so every row runs once for
  // each program.
  for (const char* program : {"WexlRsaEncrypt", "WexlRsaDecrypt"}) {
    check(program,
          {
              {"no arguments", {}, 1, ""},
              {"no -outfile", {"-infile", "i", "-tokid", "T", "-tokpin", "1", "-inkeyidfile", "k", "-pkcs"}, 1, ""},
              {"no -tokid", {"-infile", "i", "-outfile", file_, "-tokpin", "1", "-inkeyidfile", "k", "-oaep"}, 1, ""},
              {"no -inkeyidfile", {"-infile", "i", "-outfile", file_, "-tokid", "T", "-tokpin", "1", "-pkcs"}, 1, ""},
              {"no mechanism", {"-infile", "i", "-outfile", file_, "-tokid", "T", "-tokpin", "1", "-inkeyidfile", "k"},
               1, ""},
              {"unknown mechanism",
               {"-infile", "i", "-outfile", file_, "-tokid", "T", "-tokpin", "1", "-inkeyidfile", "k", "-PKCS"}, 1,
               ""},
              {"-inkeyidfile without a value",
               {"-infile", "i", "-outfile", file_, "-tokid", "T", "-tokpin", "1", "-pkcs", "-inkeyidfile"}, 1, ""},
          });
  }
  EXPECT_FALSE(fileExists(file_));
}

// Unlike the others, this tool accepts only -outfile. Any other option, such as -tokid, is "bad
// parameters".
TEST_F(CommandLineTest, GetTokenNameList) {
  check("WexlGetTokenNameList",
        {
            {"no arguments", {}, 1, starting + "no outfile specified"},
            {"-outfile without a value", {"-outfile"}, 1, starting + "bad parameters"},
            {"a later -outfile without a value", {"-outfile", file_, "-outfile"}, 1, starting + "bad parameters"},
            {"unknown option", {"-tokid", "T", "-outfile", file_}, 1, starting + "bad parameters"},
        });
  EXPECT_FALSE(fileExists(file_));
}

TEST_F(CommandLineTest, GetKeyIdListTok) {
  check("WexlGetKeyIdListTok",
        {
            {"no arguments", {}, 1, ""},
            {"no -tokpin", {"-tokid", "T", "-indexfile", file_, "-path", home_.path()}, 1, ""},
            {"no -indexfile", {"-tokid", "T", "-tokpin", "1", "-path", home_.path()}, 1, ""},
            {"no -path", {"-tokid", "T", "-tokpin", "1", "-indexfile", file_, "-ca"}, 1, ""},
            {"unknown kind", {"-tokid", "T", "-tokpin", "1", "-indexfile", file_, "-path", home_.path(), "-all"}, 1,
             ""},
        });
  EXPECT_FALSE(fileExists(file_));
}

// The same -outfile that ViewCertificate requires is an error for DeleteCertificate.
TEST_F(CommandLineTest, ViewAndDeleteCertificate) {
  check("WexlViewCertificate",
        {
            {"no arguments", {}, 1, ""},
            {"no -outfile", {"-incertidfile", "c", "-tokid", "T", "-tokpin", "1"}, 1, ""},
            {"no -tokpin", {"-incertidfile", "c", "-outfile", file_, "-tokid", "T"}, 1, ""},
            {"-tokid as the last argument", {"-incertidfile", "c", "-outfile", file_, "-tokpin", "1", "-tokid"}, 1,
             ""},
        });
  check("WexlDeleteCertificate",
        {
            {"no arguments", {}, 1, ""},
            {"no -incertidfile", {"-tokid", "T", "-tokpin", "1"}, 1, ""},
            {"no -tokid", {"-incertidfile", "c", "-tokpin", "1"}, 1, ""},
            {"-outfile is not an option here", {"-incertidfile", "c", "-tokid", "T", "-tokpin", "1", "-outfile", "o"},
             1, ""},
        });
}

// Complete command lines on a store without the token: the library's
// "token not found" code (24), or the tool's own code where its steps say so.
TEST_F(CommandLineTest, ATokenThatIsNotThere) {
  const std::vector<std::string> token = {"-tokid", "Nowhere", "-tokpin", "1234"};
  // Adds the token options after the tool's own options. The GenerateKeyPair helper adds them
  // before, so both orders are tried.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), token.begin(), token.end());
    return more;
  };
  const std::string notFound = starting + "failure opening specified token Nowhere";
  // Rows are paired with their program because each tool has its own code: 24 where the library's
  // lookup fails, and the tool's own value for generate and encrypt.
  const std::vector<std::pair<const char*, Case>> cases = {
      {"WexlImportP12",
       {"import", with({"-infile", "a.p12", "-password", "p", "-label", "l", "-outkeyidfile", file_}), 24, notFound}},
      {"WexlExportP12", {"export", with({"-inkeyidfile", "c", "-outfile", file_, "-password", "p"}), 24, notFound}},
      {"WexlGenerateKeyPair",
       {"generate: no slot", with({"-numbits", "1024", "-F4", "-outkeyidfile", file_}), 15, ""}},
      {"WexlRsaEncrypt",
       {"encrypt: no slot", with({"-infile", "i", "-outfile", file_, "-inkeyidfile", "k", "-pkcs"}), 1, ""}},
      {"WexlRsaDecrypt", {"decrypt", with({"-infile", "i", "-outfile", file_, "-inkeyidfile", "k", "-pkcs"}), 24, ""}},
      {"WexlGetKeyIdListTok", {"list", with({"-indexfile", file_, "-path", home_.path()}), 24, ""}},
      {"WexlViewCertificate", {"view", with({"-incertidfile", "c", "-outfile", file_}), 24, ""}},
      {"WexlDeleteCertificate", {"delete", with({"-incertidfile", "c"}), 24, ""}},
  };
  // Each pair is run through check as a list of one, so it gets the same trace and standard error
  // rule as the tables above.
  for (const auto& [program, c] : cases) check(program, {c});
  EXPECT_FALSE(fileExists(file_));

  // The token list of an empty store is an empty file.
  check("WexlGetTokenNameList", {{"empty store", {"-outfile", file_}, 0, starting}});
  // Success (exit 0, only the starting line) still creates the output file, and the file is empty.
  EXPECT_TRUE(fileExists(file_));
  EXPECT_EQ("", readFile(file_));
  // ... and a note says where the tokens would be configured.
  const std::string note = runTool("WexlGetTokenNameList", {"-outfile", file_}).errors;
  // The note includes the store directory, here the test's ZUDP11PATH, so a user can see which
  // zudP11.cfg was read.
  EXPECT_TRUE(isOneLine(
      note, "WexlGetTokenNameList: no token found (the tokens are the lines of zudP11.cfg in " + home_.path() + ")"))
      << note;
}

// A store that cannot be opened (no module at KESTRUNE_MODULE, or one whose
// function list has null entries where the library calls): the library's
// code, and the printing tools say so; nothing crashes.
TEST_F(CommandLineTest, AStoreThatCannotBeOpened) {
  // One path names a file that does not exist in the temporary directory. The other is the fake
  // module the build names in ZUD_FAKE_RECORDER.
  for (const std::string& module : {home_.file("none.so"), std::string(ZUD_FAKE_RECORDER)}) {
    // The module path is traced so a failure shows which of the two broken stores caused it.
    SCOPED_TRACE(module);
    expectStoreNotOpened(module);
  }
}

// Both kinds of broken module must give KESTRUNE_E_MODULE_LOAD, in each of a printing tool and a
// silent one.
void CommandLineTest::expectStoreNotOpened(const std::string& module) {
  ::setenv("KESTRUNE_MODULE", module.c_str(), 1);
  // This is the text the printing tools show when the store cannot be opened. WexlRsaEncrypt is
  // expected to print nothing.
  const std::string failure = starting + "failure opening virtual store";
  const std::vector<std::string> token = {"-tokid", "T", "-tokpin", "1234"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), token.begin(), token.end());
    return more;
  };
  check("WexlImportP12", {{"import",
                           with({"-infile", "a.p12", "-password", "p", "-label", "l", "-outkeyidfile", file_}),
                           KESTRUNE_E_MODULE_LOAD, failure}});
  // Even with no token options, the token list fails here with the module's code instead of
  // writing an empty list as it does on an empty store.
  check("WexlGetTokenNameList", {{"token list", {"-outfile", file_}, KESTRUNE_E_MODULE_LOAD, failure}});
  check("WexlRsaEncrypt", {{"encrypt", with({"-infile", "i", "-outfile", file_, "-inkeyidfile", "k", "-pkcs"}),
                            KESTRUNE_E_MODULE_LOAD, ""}});
  ::unsetenv("KESTRUNE_MODULE");
  // No tool got far enough to write its output, the token list included.
  EXPECT_FALSE(fileExists(file_));
}

}  // namespace
}  // namespace zudtest
