// The driver's run on fake tools: which tools it starts, in which order,
// with which arguments, and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/runtests/driver/run_steps.h"

namespace {

using zudtest::readFile;
using zudtest::writeFile;
using Call = std::vector<std::string>;  // the tool's name, its arguments, and maybe "certid=..."

// The ten tool names the driver starts; each becomes a link to the one fake program in the tool
// directory, and each has its own exit-code variable, which the destructor clears.
const char* const kTools[] = {"WexlGetTokenNameList", "WexlImportP12",        "WexlImportCertificateTok",
                              "WexlGetKeyIdListTok",  "WexlCertificateIsTrusted", "WexlViewCertificate",
                              "WexlExportP12",        "WexlSignSmime",        "WexlGetP7Properties",
                              "WexlDeleteCertificate"};

// A data directory, a tool directory of fakes and the fakes' record.
struct FakeRun {
  // The fake tells the tools apart by the name it was started under. The record file collects one
  // line per start. The token list the fake writes gives the label Personal, which the driver then
  // passes as -tokid.
  FakeRun() {
    for (const char* tool : kTools) EXPECT_EQ(::symlink(RUNTESTS_FAKE_TOOL, tools_.file(tool).c_str()), 0);
    ::setenv("RUNTESTS_FAKE_RECORD", record_.file("calls").c_str(), 1);
    ::setenv("RUNTESTS_FAKE_TOKENLIST", "TokenLabel=Personal,TokenManufacturer=zud;\n", 1);
  }
  // Clears every variable the tests set, so that one FakeRun's settings, such as a hanging tool or
  // a missing token list, do not carry into the next; EndsWithItsExitCodes builds several in a
  // row.
  ~FakeRun() {
    for (const char* name : {"RUNTESTS_FAKE_RECORD", "RUNTESTS_FAKE_TOKENLIST", "RUNTESTS_FAKE_CERTID", "RUNTESTS_FAKE_SAY"})
      ::unsetenv(name);
    for (const char* tool : kTools) ::unsetenv(("RUNTESTS_FAKE_EXIT_" + std::string(tool)).c_str());
  }

  // A key-id list whose lines name certificate lists with the given content.
  void keyIdList(const std::vector<std::pair<std::string, std::string>>& kinds) {
    std::string index;
    for (const auto& [kind, content] : kinds) {
      writeFile(data_.file(kind + "list"), content);
      index += "CERTTYPE=" + kind + ",FILEPATH=" + data_.file(kind + "list") + ";\n";
    }
    writeFile(data_.file("keyidlist"), index);
  }

  // Runs the real driver on the data and tool directories; a test that makes a tool hang passes 1
  // second to keep the run short.
  int run(int toolSeconds = runtests::kToolTimeLimitSeconds) {
    return runtests::runTests({data_.path(), tools_.path(), toolSeconds});
  }

  // Reads the record back as one Call per tool start, in start order. Fields are split on tabs, so
  // the first is the tool's name and, while RUNTESTS_FAKE_CERTID is set, the last is the certid
  // field.
  std::vector<Call> calls() const {
    std::vector<Call> result;
    std::istringstream lines(readFile(record_.file("calls")));
    std::string line;
    while (std::getline(lines, line)) {
      Call call;
      std::istringstream fields(line);
      std::string field;
      while (std::getline(fields, field, '\t')) call.push_back(field);
      result.push_back(call);
    }
    return result;
  }

  // Only the names, in start order, which is the form expectedNames builds.
  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const Call& call : calls()) names.push_back(call.front());
    return names;
  }

  std::string data(const std::string& name) const { return data_.file(name); }

  zudtest::TempDir data_, tools_, record_;
};

class RuntestsDriverWalk : public ::testing::Test, public FakeRun {};

// The tools of one signing step for one certificate line.
std::vector<std::string> signingStep(int step) {
  switch (step) {
    case 6: return {"WexlSignSmime", "WexlGetP7Properties", "WexlSignSmime"};
    case 7:
    case 8: return {"WexlSignSmime", "WexlGetP7Properties", "WexlSignSmime", "WexlSignSmime"};
    default: return {"WexlSignSmime", "WexlSignSmime", "WexlSignSmime", "WexlSignSmime"};
  }
}

// certificates counts the lines of all lists, signers only the user list's lines. Tracing (2, 1):
// 5 opening tools, 2 trust checks, 1 key-id list, 4 view/export calls, 4+5+5+5 for steps 6 to 9,
// then 1 key-id list and 2 deletes, 34 in all.
std::vector<std::string> expectedNames(int certificates, int signers) {
  std::vector<std::string> names = {"WexlGetTokenNameList", "WexlImportP12", "WexlImportP12", "WexlImportCertificateTok",
                                    "WexlGetKeyIdListTok"};
  for (int i = 0; i < certificates; ++i) names.push_back("WexlCertificateIsTrusted");
  names.push_back("WexlGetKeyIdListTok");
  for (int i = 0; i < certificates; ++i) names.insert(names.end(), {"WexlViewCertificate", "WexlExportP12"});
  for (int step = 6; step <= 9; ++step) {
    names.push_back("WexlGetKeyIdListTok");
    for (int i = 0; i < signers; ++i) {
      std::vector<std::string> tools = signingStep(step);
      names.insert(names.end(), tools.begin(), tools.end());
    }
  }
  names.push_back("WexlGetKeyIdListTok");
  for (int i = 0; i < certificates; ++i) names.push_back("WexlDeleteCertificate");
  return names;
}

TEST_F(RuntestsDriverWalk, RunsEveryStepWithTheFixedArguments) {
  // The user line comes first, so the per-certificate calls take the user, then the CA. The fake
  // copies certidfile, which the driver fills with the current list line, into each record.
  keyIdList({{"user", "TokenLabel=Personal:KeyLabel=label,KeyId=0a1b;\n"},
             {"ca", "TokenLabel=Personal:KeyLabel=label,KeyId=ca01;\n"}});
  ::setenv("RUNTESTS_FAKE_CERTID", data("certidfile").c_str(), 1);
  ASSERT_EQ(run(), runtests::kRunComplete);
  ASSERT_EQ(toolNames(), expectedNames(2, 1));

  std::vector<Call> all = calls();
  // Every call ends in the certid field while RUNTESTS_FAKE_CERTID is set; strip drops that field
  // so only the command line is compared.
  auto strip = [](Call call) {  // without the certid field
    call.pop_back();
    return call;
  };
  EXPECT_EQ(strip(all[0]), (Call{"WexlGetTokenNameList", "-outfile", data("tokenlist")}));
  EXPECT_EQ(strip(all[2]), (Call{"WexlImportP12", "-tokid", "Personal", "-tokpin", "quendral", "-label", "label",
                                 "-infile", data("0032-1024.p12"), "-password", "belvimo", "-outkeyidfile",
                                 data("keyidfile")}));
  EXPECT_EQ(strip(all[3]), (Call{"WexlImportCertificateTok", "-incertfile", data("cacert22072002.der"), "-tokid",
                                 "Personal", "-tokpin", "quendral", "-label", "label"}));
  EXPECT_EQ(strip(all[4]), (Call{"WexlGetKeyIdListTok", "-tokid", "Personal", "-tokpin", "quendral", "-indexfile",
                                 data("keyidlist"), "-path", data_.path()}));
  // Compared whole: its certid field shows that certidfile held the user line during the first
  // trust check, and the next call shows the CA line.
  EXPECT_EQ(all[5], (Call{"WexlCertificateIsTrusted", "-tokid", "Personal", "-tokpin", "quendral", "-incertidfile",
                          data("certidfile"), "-CAtokid", "Personal",
                          "certid=TokenLabel=Personal:KeyLabel=label,KeyId=0a1b;"}));
  EXPECT_EQ(all[6].back(), "certid=TokenLabel=Personal:KeyLabel=label,KeyId=ca01;");
  // View and export alternate from index 8, so index 9 is the first certificate's export; the PIN
  // doubles as the export password.
  EXPECT_EQ(strip(all[9]), (Call{"WexlExportP12", "-tokid", "Personal", "-tokpin", "quendral", "-inkeyidfile",
                                 data("certidfile"), "-chain", "-outfile", data("exported.p12"), "-password",
                                 "quendral"}));

  // Step 6: DER detached, its report and its verification with the content.
  const Call sign = {"WexlSignSmime", "-engine", "zudVP11", "-signform", "ENGINE", "-sign", "-signer",
                     data("certidfile"), "-passin", "quendral", "-in", data("data"), "-out", data("data.p7")};
  // Step 6 starts at index 13, after the key-id list at 12; the DER and -binary options follow the
  // shared signing arguments.
  Call signDer = sign;
  signDer.insert(signDer.end(), {"-outform", "DER", "-binary"});
  EXPECT_EQ(strip(all[13]), signDer);
  EXPECT_EQ(strip(all[14]), (Call{"WexlGetP7Properties", "-infile", data("data.p7"), "-outfile",
                                  data("data.p7.properties")}));
  // Every signing writes data.p7, so each verification reads the signature just made; -noverify is
  // common to all of them.
  const Call verify = {"WexlSignSmime", "-engine", "zudVP11", "-verify", "-in", data("data.p7"), "-noverify"};
  Call verifyDer = verify;
  verifyDer.insert(verifyDer.end(), {"-inform", "DER", "-content", data("data")});
  EXPECT_EQ(strip(all[15]), verifyDer);
  // Step 7: S/MIME, report, verification, and the same file read as PEM.
  EXPECT_EQ(strip(all[17]), sign);
  EXPECT_EQ(strip(all[19]), verify);
  Call verifyPemOut = verify;
  verifyPemOut.insert(verifyPemOut.end(), {"-inform", "PEM", "-out", data("content")});
  EXPECT_EQ(strip(all[20]), verifyPemOut);
  // Step 8: PEM with the content inside.
  Call signPem = sign;
  signPem.insert(signPem.end(), {"-outform", "PEM", "-binary", "-nodetach"});
  EXPECT_EQ(strip(all[22]), signPem);
  Call verifyPem = verify;
  verifyPem.insert(verifyPem.end(), {"-inform", "PEM"});
  EXPECT_EQ(strip(all[24]), verifyPem);
  EXPECT_EQ(strip(all[25]), verifyPemOut);
  // Step 9: the signing run that ends after -signer.
  EXPECT_EQ(strip(all[27]), sign);
  EXPECT_EQ(strip(all[28]), verify);
  // Nothing follows -signer; the driver starts the call as it stands, and the fake records it like
  // any other.
  EXPECT_EQ(strip(all[29]), (Call{"WexlSignSmime", "-engine", "zudVP11", "-signform", "ENGINE", "-sign", "-signer"}));
  EXPECT_EQ(strip(all[30]), verify);
  EXPECT_EQ(strip(all[32]), (Call{"WexlDeleteCertificate", "-tokid", "Personal", "-tokpin", "quendral",
                                  "-incertidfile", data("certidfile")}));
}

// Two CA lines and an empty user list: expectedNames(2, 0) leaves each signing step with only its
// key-id list.
TEST_F(RuntestsDriverWalk, CaListsStartNoSigningAndEmptyListsNothing) {
  keyIdList({{"ca", "TokenLabel=Personal:KeyLabel=a,KeyId=01;\nTokenLabel=Personal:KeyLabel=b,KeyId=02;\n"},
             {"user", ""}});
  ASSERT_EQ(run(), runtests::kRunComplete);
  EXPECT_EQ(toolNames(), expectedNames(2, 0));
}

// The line is 41 + 1500 + 2 = 1543 characters. The driver takes it as the first 1023 characters
// and then the rest, so one user line becomes two certificates and two signers.
TEST_F(RuntestsDriverWalk, UsesALongListLineInPieces) {
  const std::string line = "TokenLabel=Personal:KeyLabel=label,KeyId=" + std::string(1500, 'f') + ";\n";
  keyIdList({{"user", line}});
  ::setenv("RUNTESTS_FAKE_CERTID", data("certidfile").c_str(), 1);
  ASSERT_EQ(run(), runtests::kRunComplete);
  EXPECT_EQ(toolNames(), expectedNames(2, 2));
  std::vector<Call> all = calls();
  ASSERT_EQ(all[5].front(), "WexlCertificateIsTrusted");
  EXPECT_EQ(all[5].back(), "certid=" + line.substr(0, 1023));
  // substr(1023, 519) ends before the final '\n', which the fake drops from the certid field.
  EXPECT_EQ(all[6].back(), "certid=" + line.substr(1023, line.size() - 1024));
}

// Of the four index lines, only the last names a usable list. The blank line and the empty
// FILEPATH give no path, and the 301-character path exceeds the 256 characters lineValue accepts.
TEST_F(RuntestsDriverWalk, PassesOverLinesWithoutAFilePath) {
  writeFile(data("userlist"), "TokenLabel=Personal:KeyLabel=label,KeyId=01;\n");
  writeFile(data("keyidlist"), "\nCERTTYPE=user,FILEPATH=;\nCERTTYPE=user,FILEPATH=/" + std::string(300, 'x') +
                                   ";\nCERTTYPE=user,FILEPATH=" + data("userlist") + ";\n");
  ASSERT_EQ(run(), runtests::kRunComplete);
  EXPECT_EQ(toolNames(), expectedNames(1, 1));
}

// Every tool ends with code 7, and the signing tool ends by SIGTERM (signal 15). The run still
// starts every tool of every step and logs each end.
TEST_F(RuntestsDriverWalk, GoesOnWhateverTheToolsEnd) {
  keyIdList({{"user", "TokenLabel=Personal:KeyLabel=label,KeyId=01;\n"}});
  for (const char* tool : kTools) ::setenv(("RUNTESTS_FAKE_EXIT_" + std::string(tool)).c_str(), "7", 1);
  ::setenv("RUNTESTS_FAKE_EXIT_WexlSignSmime", "signal", 1);
  ASSERT_EQ(run(), runtests::kRunComplete);
  EXPECT_EQ(toolNames(), expectedNames(1, 1));
  std::string log = readFile(data("runtests.log"));
  EXPECT_NE(log.find("\nend: exit code 7\n"), std::string::npos);
  EXPECT_NE(log.find("\nend: ended by signal 15 "), std::string::npos);
}

// A tool that never ends (an input that blocks it) is killed after the time
// limit, logged, and the run goes on.
TEST_F(RuntestsDriverWalk, EndsAToolThatOutlivesItsTimeLimit) {
  keyIdList({{"user", "TokenLabel=Personal:KeyLabel=label,KeyId=01;\n"}});
  ::setenv("RUNTESTS_FAKE_EXIT_WexlImportP12", "hang", 1);
  // The imports hang until they are killed, so with a 1-second limit both must be killed; the
  // second find starts after the first hit, so it proves there are two such lines.
  ASSERT_EQ(run(1), runtests::kRunComplete);
  EXPECT_EQ(toolNames(), expectedNames(1, 1));
  const std::string log = readFile(data("runtests.log"));
  const std::string killed = "\nend: killed after the time limit of 1 seconds\n";
  EXPECT_NE(log.find(killed), std::string::npos) << log;
  EXPECT_NE(log.find(killed, log.find(killed) + 1), std::string::npos) << "both imports";
}

// The fake prints its text without a line end; the driver's end: line must still start a line of
// its own, and the PIN and passwords may appear only as ****.
TEST_F(RuntestsDriverWalk, LogsEachCommandLineWithoutSecrets) {
  keyIdList({{"user", "TokenLabel=Personal:KeyLabel=label,KeyId=01;\n"}});
  ::setenv("RUNTESTS_FAKE_SAY", "Starting ....", 1);
  ASSERT_EQ(run(), runtests::kRunComplete);
  std::string log = readFile(data("runtests.log"));
  // The tools' output stays in the log; the driver's lines start lines of their own.
  for (const char* secret : {"quendral", "tembar", "belvimo"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // The first import's command line, with both secrets masked, followed by the tool's output, its
  // end, and the next run: line.
  EXPECT_NE(log.find("run: " + tools_.file("WexlImportP12") + " -tokid Personal -tokpin **** -label label -infile " +
                     data("rulo_ca_2.26082002.p12") + " -password **** -outkeyidfile " + data("keyidfile") +
                     "\nStarting ....\nend: exit code 0\nrun: "),
            std::string::npos)
      << log;
  // One run: line per tool start, 30 for expectedNames(1, 1).
  std::size_t runs = 0;
  for (std::size_t at = log.find("run: "); at != std::string::npos; at = log.find("run: ", at + 1)) ++runs;
  EXPECT_EQ(runs, expectedNames(1, 1).size());
}

// Each case gets a fresh FakeRun with one user line and breaks one thing. It then expects the
// driver's code and the number of tools started before the driver stopped.
TEST_F(RuntestsDriverWalk, EndsWithItsExitCodes) {
  struct Case {
    const char* what;
    std::function<void(FakeRun&)> arrange;
    int code;
    std::size_t toolsRun;
  };
  // With the signing tool gone, 10 tools run: everything up to step 6's key-id list. With a list
  // missing, the driver stops after the first key-id list run, the fifth tool, because the fake
  // writes no lists.
  const Case cases[] = {
      {"log not writable", [](FakeRun& t) { ::mkdir(t.data("runtests.log").c_str(), 0755); },
       runtests::kListNotOpened, 0},
      {"token list tool missing", [](FakeRun& t) { ::unlink(t.tools_.file("WexlGetTokenNameList").c_str()); },
       runtests::kToolNotStarted, 0},
      {"import tool missing", [](FakeRun& t) { ::unlink(t.tools_.file("WexlImportP12").c_str()); },
       runtests::kToolNotStarted, 1},
      {"signing tool missing", [](FakeRun& t) { ::unlink(t.tools_.file("WexlSignSmime").c_str()); },
       runtests::kToolNotStarted, 10},
      {"no token list written", [](FakeRun&) { ::unsetenv("RUNTESTS_FAKE_TOKENLIST"); }, runtests::kNoTokenLabel, 1},
      {"empty token list", [](FakeRun&) { ::setenv("RUNTESTS_FAKE_TOKENLIST", "", 1); }, runtests::kNoTokenLabel, 1},
      {"no TokenLabel",
       [](FakeRun&) { ::setenv("RUNTESTS_FAKE_TOKENLIST", "TokenManufacturer=zud;\nTokenLabel=Other;\n", 1); },
       runtests::kNoTokenLabel, 1},
      {"over-long TokenLabel",
       [](FakeRun&) {
         ::setenv("RUNTESTS_FAKE_TOKENLIST", ("TokenLabel=" + std::string(257, 't') + ";\n").c_str(), 1);
       },
       runtests::kNoTokenLabel, 1},
      {"no key-id list", [](FakeRun& t) { ::unlink(t.data("keyidlist").c_str()); }, runtests::kListNotOpened, 5},
      {"certificate list missing", [](FakeRun& t) { ::unlink(t.data("userlist").c_str()); },
       runtests::kListNotOpened, 5},
  };
  // walk is destroyed at the end of each pass, so its variables are cleared before the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRun walk;
    walk.keyIdList({{"user", "TokenLabel=Personal:KeyLabel=label,KeyId=01;\n"}});
    c.arrange(walk);
    EXPECT_EQ(walk.run(), c.code);
    EXPECT_EQ(walk.calls().size(), c.toolsRun);
  }
}

}  // namespace
