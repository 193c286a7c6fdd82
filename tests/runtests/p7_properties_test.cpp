// WexlGetP7Properties on signatures that openssl smime makes in each form.
#include "tests/runtests/companion_fixture.h"

namespace runtests_test {
namespace {

using zudtest::fileExists;
using zudtest::readFile;

// Fixture for the WexlGetP7Properties driver: runs it with arguments and makes openssl signatures
// for it to read.
class RuntestsP7Properties : public CompanionTest {
 protected:
  Outcome properties(const std::vector<std::string>& arguments) {
    return runProgram(RUNTESTS_P7_PROPERTIES, arguments);
  }
  // Signs the data file with the user's certificate and key through `openssl <command> -sign` with
  // a SHA-256 digest, appending the extra options. Every call writes to the same scratch path, so
  // each one replaces the last signature. A failed shell command is only recorded, and the path is
  // still returned.
  std::string opensslSigned(const std::string& options, const std::string& command = "smime") {
    std::string out = scratch("signed");
    EXPECT_TRUE(shell("openssl " + command + " -sign -md sha256 -signer " + data("pki/user.pem") + " -inkey " +
                      data("pki/user.key") + " -in " + data("data") + " -out " + out + " " + options));
    return out;
  }
};

TEST_F(RuntestsP7Properties, ReportsEachForm) {
  struct Case {
    const char* command;
    const char* options;
    const char* form;
    const char* detached;
  };
  // openssl smime writes PEM under the label "PKCS7", openssl cms under "CMS".
  for (const Case& c : {Case{"smime", "", "SMIME", "yes"}, Case{"smime", "-outform DER -binary", "DER", "yes"},
                        Case{"smime", "-outform PEM -nodetach", "PEM", "no"},
                        Case{"cms", "-outform PEM -nodetach", "PEM", "no"}}) {
    // One test body covers four signatures, so this puts the command and options into any failure
    // message.
    SCOPED_TRACE(std::string(c.command) + " " + c.options);
    std::string signature = opensslSigned(c.options, c.command);
    // The report goes to a file, so standard output must stay empty.
    Outcome outcome = properties({"-infile", signature, "-outfile", scratch("properties")});
    ASSERT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "");
    std::string report = readFile(scratch("properties"));
    // Each expected line is searched for with its newline, so a value must end where expected:
    // Signers=1 would not match a report line Signers=12.
    for (std::string line : {std::string("Form=") + c.form, std::string("ContentType=pkcs7-signedData"),
                             std::string("EncapsulatedContentType=pkcs7-data"), std::string("Detached=") + c.detached,
                             std::string("DigestAlgorithms=sha256"), std::string("Signers=1"),
                             std::string("Signer1.Issuer=CN=Rulo CA 2,O=Rulo,C=XX"),
                             std::string("Signer1.SerialNumber=32"),
                             std::string("Signer1.Subject=emailAddress=ann.rulo@example.org,CN=Ann Rulo,O=Rulo,C=XX")})
      EXPECT_NE(report.find(line + "\n"), std::string::npos) << line << "\n" << report;
    // The signing time changes with every signature, so only the key at the start of a line and
    // the first two digits are matched.
    EXPECT_NE(report.find("\nSigner1.SigningTime=20"), std::string::npos) << report;
  }
}

TEST_F(RuntestsP7Properties, RefusesBadInputAndCommandLines) {
  zudtest::writeFile(scratch("garbage"), "neither DER nor PEM nor S/MIME\n");
  zudtest::writeFile(scratch("certificate"), readFile(data("pki/ca.pem")));
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  // Each case pairs arguments with the exit code the driver must end with. A missing input file
  // gives 2. Input that is no signature, whether plain text or a certificate, gives 3. Any
  // incomplete command line gives 1: a missing -outfile value, no -outfile at all, a trailing -in,
  // or no arguments.
  const Case cases[] = {
      {{"-infile", scratch("missing"), "-outfile", scratch("out")}, 2},
      {{"-infile", scratch("garbage"), "-outfile", scratch("out")}, 3},
      {{"-infile", scratch("certificate"), "-outfile", scratch("out")}, 3},
      {{"-infile", data("data"), "-outfile"}, 1},
      {{"-infile", data("data")}, 1},
      {{"-infile", data("data"), "-outfile", scratch("out"), "-in"}, 1},
      {{}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(properties(c.arguments).exitCode, c.exitCode);
    // No failing run may leave the output file behind.
    EXPECT_FALSE(fileExists(scratch("out")));
  }
}

}  // namespace
}  // namespace runtests_test
