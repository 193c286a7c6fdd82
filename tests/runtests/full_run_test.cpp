// One whole run of the driver on a fresh zudP11 token reached through
// zudVP11, with the real tools and companions: every tool ends as it
// should, openssl verifies every signature the run made, and the run
// leaves no certificate in the token.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "include/kestrune.h"
#include "tests/runtests/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/runtests/driver/run_steps.h"

namespace runtests_test {
namespace {

using zudtest::readFile;
using zudtest::writeFile;

const char* const kRealTools[] = {"WexlGetTokenNameList", "WexlImportP12",       "WexlImportCertificateTok",
                                  "WexlGetKeyIdListTok",  "WexlCertificateIsTrusted", "WexlViewCertificate",
                                  "WexlExportP12",        "WexlGetP7Properties", "WexlDeleteCertificate"};

// Stands in for WexlSignSmime: runs it, then keeps a copy of each signature
// it made, named by its number and form.
const char kSignWrapper[] = R"(#!/bin/sh
"$RUNTESTS_REAL_SIGN" "$@"
rc=$?
sign= out= form=SMIME
while [ $# -gt 0 ]; do
  case "$1" in
    -sign) sign=1 ;;
    -out) out=$2; shift ;;
    -outform) form=$2; shift ;;
  esac
  shift
done
if [ -n "$sign" ] && [ $rc -eq 0 ]; then
  cp "$out" "$RUNTESTS_SIGNATURES/$(ls "$RUNTESTS_SIGNATURES" | wc -l).$form"
fi
exit $rc
)";

struct ToolRun {
  std::string command;
  std::string end;
};

std::vector<ToolRun> runsOfLog(const std::string& log) {
  std::vector<ToolRun> runs;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("run: ", 0) == 0) runs.push_back({line.substr(5), ""});
    if (line.rfind("end: ", 0) == 0 && !runs.empty()) runs.back().end = line.substr(5);
  }
  return runs;
}

bool has(const std::string& command, const std::string& part) { return command.find(part) != std::string::npos; }

TEST(RuntestsFullRun, EveryToolEndsAsItShouldAndOpensslVerifiesEverySignature) {
  if (!shell("openssl version >/dev/null 2>&1")) GTEST_SKIP() << "the openssl command is not installed";
  zudtest::TempDir home, data, tools, signatures;
  std::filesystem::create_directories(home.file("tokens/personal"));
  writeFile(home.file("zudP11.cfg"), "TOKID=Personal,TOKPATH=" + home.file("tokens/personal") + "\n");
  writeFile(home.file("zudVirtualP11.cfg"), std::string("P11ID=zud,P11DLL=") + ZUD_MODULE_PATH + "\n");
  ::setenv("ZUDP11PATH", home.path().c_str(), 1);
  ASSERT_TRUE(shell(std::string(RUNTESTS_MAKE_DATA) + " " + data.path()));
  for (const char* tool : kRealTools)
    ASSERT_EQ(::symlink((std::string(RUNTESTS_TOOLS_DIR) + "/" + tool).c_str(), tools.file(tool).c_str()), 0);
  writeFile(tools.file("WexlSignSmime"), kSignWrapper);
  ::chmod(tools.file("WexlSignSmime").c_str(), 0755);
  ::setenv("RUNTESTS_REAL_SIGN", (std::string(RUNTESTS_TOOLS_DIR) + "/WexlSignSmime").c_str(), 1);
  ::setenv("RUNTESTS_SIGNATURES", signatures.path().c_str(), 1);

  ASSERT_EQ(runtests::runTests({data.path(), tools.path()}), runtests::kRunComplete);

  // Three certificates (the CA and the user with their keys, the second CA
  // alone), two of them signers: 53 runs.
  const std::vector<ToolRun> runs = runsOfLog(readFile(data.file("runtests.log")));
  ASSERT_EQ(runs.size(), 53u);
  bool smimeSigned = false;
  int keylessExports = 0;
  for (const ToolRun& run : runs) {
    SCOPED_TRACE(run.command);
    std::string expected = "exit code 0";
    if (has(run.command, "WexlSignSmime") && has(run.command, " -sign ")) {
      smimeSigned = !has(run.command, "-outform");
      if (!has(run.command, " -out ")) expected = "exit code 1";  // the run without a signer
    }
    // The S/MIME signature read as PEM: "cannot read the input".
    if (has(run.command, "WexlSignSmime") && has(run.command, "-verify") && has(run.command, "-inform PEM") &&
        smimeSigned)
      expected = "exit code 3";
    // The second CA has no key to export.
    if (has(run.command, "WexlExportP12") && run.end == "exit code " + std::to_string(KESTRUNE_E_KEY_NOT_FOUND)) {
      ++keylessExports;
      continue;
    }
    EXPECT_EQ(run.end, expected);
  }
  EXPECT_EQ(keylessExports, 1);

  // Each signature of steps 6 to 9, checked by openssl cms with the CA of
  // the data. The CA's own certificate signs too (its key is in the token),
  // though its key usage is certificate signing only: any purpose is allowed.
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(signatures.path())) kept.push_back(entry.path());
  EXPECT_EQ(kept.size(), 8u);
  for (const auto& signature : kept) {
    SCOPED_TRACE(signature.filename().string());
    const std::string form = signature.extension().string().substr(1);
    std::string options = form == "DER" ? "-inform DER -binary -content " + data.file("data") : "-inform " + form;
    EXPECT_TRUE(shell("openssl cms -verify -in " + signature.string() + " " + options + " -purpose any -CAfile " +
                      data.file("pki/ca.pem") + " -out " + signatures.file("content") + " 2>/dev/null"));
    EXPECT_EQ(readFile(signatures.file("content")), readFile(data.file("data")));
  }
  EXPECT_TRUE(shell("openssl smime -verify -in " + data.file("data.p7") + " -purpose any -CAfile " + data.file("pki/ca.pem") +
                    " -out /dev/null 2>/dev/null"));

  // No certificate is left: the key-id list names no list.
  Outcome listed = runProgram(std::string(RUNTESTS_TOOLS_DIR) + "/WexlGetKeyIdListTok",
                              {"-tokid", "Personal", "-tokpin", "quendral", "-indexfile", data.file("after"), "-path",
                               data.path()});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(readFile(data.file("after")), "");
  for (const char* name : {"ZUDP11PATH", "RUNTESTS_REAL_SIGN", "RUNTESTS_SIGNATURES"}) ::unsetenv(name);
}

}  // namespace
}  // namespace runtests_test
