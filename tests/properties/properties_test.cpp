// WexlGetP11Properties as a user runs it: exit codes, messages and the exact
// bytes of the report file.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/module_fixture.h"

namespace zudtest {
namespace {

using Outcome = ProgramOutcome;

// Runs the program with the given arguments and collects its standard output.
Outcome runProperties(const std::vector<std::string>& arguments) { return runProgram(ZUD_PROPERTIES_PATH, arguments); }

// Each test gets a fresh temporary home, exported as ZUDP11PATH so the program's child process
// inherits it, and unset again afterwards.
class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZUDP11PATH", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZUDP11PATH"); }

  TempDir home_;
  // Declared after home_, so home_ already exists when this path is built from it.
  const std::string report_ = home_.file("report.txt");
};

TEST_F(PropertiesTest, CommandLineErrorsEndWithCodeOne) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* output;
  };
  // A missing required option exits with 1 and prints nothing, while a malformed or unknown option
  // prints "bad parameter" with no newline.
  const Case cases[] = {
      {"no arguments", {}, ""},
      {"no -outfile", {"-dll", ZUD_FAKE_RECORDER}, ""},
      {"no -dll", {"-outfile", "x"}, ""},
      {"-dll without a value", {"-outfile", "x", "-dll"}, "bad parameter"},
      {"unknown option", {"-module", ZUD_FAKE_RECORDER, "-outfile", "x"}, "bad parameter"},
      {"options are case-sensitive", {"-DLL", ZUD_FAKE_RECORDER, "-outfile", "x"}, "bad parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runProperties(c.arguments);
    EXPECT_EQ(1, outcome.exitCode);
    EXPECT_EQ(c.output, outcome.output);
  }
}

TEST_F(PropertiesTest, ReportHoldsTheManufacturerFieldAndVersionWithoutLineEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string report;
  };
  // The manufacturer field is always 32 bytes: 4 letters and 28 spaces here, 14 characters and 18
  // spaces below.
  const std::string fake = "MANUFACTURER=Fake" + std::string(28, ' ') + ",VERSION=2.1";
  const std::string dorvane = "MANUFACTURER=Dorvane S.p.A." + std::string(18, ' ') + ",VERSION=2.0";
  const Case cases[] = {
      {"fake module", {"-dll", ZUD_FAKE_RECORDER, "-outfile", report_}, fake},
      {"options reversed", {"-outfile", report_, "-dll", ZUD_FAKE_RECORDER}, fake},
      {"the later -dll wins", {"-dll", "/nowhere/none.so", "-outfile", report_, "-dll", ZUD_FAKE_RECORDER}, fake},
      {"zudP11", {"-dll", ZUD_MODULE_PATH, "-outfile", report_}, dorvane},
      // Bound by looking each function up by name (in an optimised build too).
      {"a list naming another C_GetFunctionList", {"-dll", ZUD_FAKE_FOREIGN_LIST, "-outfile", report_}, fake},
      {"zudVP11", {"-dll", ZUD_VIRTUAL_MODULE_PATH, "-outfile", report_}, dorvane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old content is longer than any report, so the exact comparison shows the file was
    // truncated and not overwritten in place.
    writeFile(report_, "old content that is longer than any report line, to be truncated away.........");
    const Outcome outcome = runProperties(c.arguments);
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("", outcome.output);
    EXPECT_EQ(c.report, readFile(report_));
  }
  // 57 is 13 for MANUFACTURER=, 32 for the field and 12 for ,VERSION=2.1, with no line end after
  // it.
  EXPECT_EQ(57u, fake.size());
}

TEST_F(PropertiesTest, ModulesThatCannotBeUsedEndWithCodeFour) {
  struct Case {
    const char* name;
    const char* module;
    bool withPath;  // ZUDP11PATH set for the module
    std::string output;
  };
  const Case cases[] = {
      {"no such file", "/nowhere/none.so", true, "WexlGetP11Properties: loading /nowhere/none.so fails\n"},
      {"no C_GetFunctionList", ZUD_FAKE_EXPORTS_ONLY, true,
       "WexlGetP11Properties: binding to C_GetFunctionList fails\n"},
      {"zudVP11 without ZUDP11PATH", ZUD_VIRTUAL_MODULE_PATH, false,
       "WexlGetP11Properties: initializing fails with ReturnValue = 6, skip it\n"},
      {"zudP11 without ZUDP11PATH", ZUD_MODULE_PATH, false,
       "WexlGetP11Properties: initializing fails with ReturnValue = 1, skip it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without ZUDP11PATH unset it, and the setenv at the end of each pass restores it for
    // the next case.
    if (!c.withPath) ::unsetenv("ZUDP11PATH");
    const Outcome outcome = runProperties({"-dll", c.module, "-outfile", report_});
    EXPECT_EQ(4, outcome.exitCode);
    // The module's failing return value is printed in decimal.
    EXPECT_EQ(c.output, outcome.output);
    // No report file is created when the module cannot be used.
    EXPECT_FALSE(fileExists(report_));
    ::setenv("ZUDP11PATH", home_.path().c_str(), 1);
  }
}

TEST_F(PropertiesTest, AReportThatCannotBeWrittenIsAnError) {
  const std::string unwritable = home_.file("no-such-directory/report.txt");
  const Outcome outcome = runProperties({"-dll", ZUD_FAKE_RECORDER, "-outfile", unwritable});
  // A missing parent directory makes the report unwritable, which gives exit code 5.
  EXPECT_EQ(5, outcome.exitCode);
  EXPECT_EQ("WexlGetP11Properties: writing " + unwritable + " fails\n", outcome.output);
}

}  // namespace
}  // namespace zudtest
