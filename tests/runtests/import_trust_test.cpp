// WexlImportCertificateTok and WexlCertificateIsTrusted on the driver's token.
#include <gtest/gtest.h>

#include "include/kestrune.h"
#include "tests/runtests/companion_fixture.h"

namespace runtests_test {
namespace {

using zudtest::readFile;
using zudtest::writeFile;

// Runs the import tool on the suite's shared token, always with the label "label"; the token and
// PIN can be changed for the failure cases.
class RuntestsImportCertificate : public CompanionTest {
 protected:
  Outcome importCertificate(const std::string& file, const std::string& token = "Personal",
                            const std::string& pin = "quendral") {
    return runProgram(RUNTESTS_IMPORT_CERTIFICATE,
                      {"-incertfile", file, "-tokid", token, "-tokpin", pin, "-label", "label"});
  }
};

// Stores the DER file, then the same certificate as PEM. The second import still ends with 0, and
// certIdFile finds its id line under the label.
TEST_F(RuntestsImportCertificate, StoresDerAndPemCertificatesUnderTheIdRule) {
  Outcome der = importCertificate(data("cacert22072002.der"));
  EXPECT_EQ(der.exitCode, 0);
  EXPECT_EQ(der.output, "");
  ASSERT_TRUE(shell("openssl x509 -inform DER -in " + data("cacert22072002.der") + " -out " + scratch("ca22.pem")));
  // The same certificate again, as PEM: found under the same id, not stored twice.
  EXPECT_EQ(importCertificate(scratch("ca22.pem")).exitCode, 0);
  std::string idLine = readFile(certIdFile(scratch("ca22.pem")));
  EXPECT_NE(idLine.find(":KeyLabel=label,KeyId="), std::string::npos) << idLine;
}

// 2 is an unreadable file and 1 every usage error below. PEM armour around a body that is not a
// certificate gives the invalid-certificate code.
TEST_F(RuntestsImportCertificate, EndsWithACodePerFailure) {
  writeFile(scratch("not-a-certificate"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(importCertificate(scratch("missing")).exitCode, 2);
  EXPECT_EQ(importCertificate(scratch("not-a-certificate")).exitCode, KESTRUNE_E_CERT_INVALID);
  EXPECT_EQ(importCertificate(data("cacert22072002.der"), "Nobody").exitCode, KESTRUNE_E_TOKEN_NOT_FOUND);
  EXPECT_EQ(importCertificate(data("cacert22072002.der"), "Personal", "wrong").exitCode, KESTRUNE_E_PIN_INCORRECT);
  // In turn: no -label, -label without a value, and an option name with a capital letter.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"-incertfile", data("cacert22072002.der"), "-tokid", "Personal", "-tokpin",
                                 "quendral"},
        std::vector<std::string>{"-incertfile", data("cacert22072002.der"), "-tokid", "Personal", "-tokpin",
                                 "quendral", "-label"},
        std::vector<std::string>{"-Incertfile", data("cacert22072002.der"), "-tokid", "Personal", "-tokpin",
                                 "quendral", "-label", "label"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(runProgram(RUNTESTS_IMPORT_CERTIFICATE, arguments).exitCode, 1);
  }
}

class RuntestsCertificateIsTrusted : public CompanionTest {
 protected:
  // Runs once per suite after the shared store is made. When the base setup skipped for lack of
  // openssl, nothing more is built.
  static void SetUpTestSuite() {
    CompanionTest::SetUpTestSuite();
    if (!ready()) return;
    // Certificates that must not be trusted, each with a key of its own
    // (a certificate's id is its key's): one by an issuer the token does
    // not hold, one expired, one whose signature is spoilt.
    const std::string pki = data("pki/");
    // Makes a fresh key and a request for CN=name; the command ends in "&& " so it chains into the
    // next.
    auto request = [&pki](const std::string& name) {
      return "openssl req -new -newkey rsa:1024 -nodes -keyout " + pki + name + ".key -subj /CN=" + name + " -out " +
             pki + name + ".csr 2>/dev/null && ";
    };
    // Signs the request with the named CA's certificate and key; -1 days gives a certificate that
    // is already out of date.
    auto issue = [&pki](const std::string& name, const std::string& ca, const std::string& days) {
      return "openssl x509 -req -in " + pki + name + ".csr -CA " + pki + ca + ".pem -CAkey " + pki + ca +
             ".key -set_serial 9 -days " + days + " -out " + pki + name + ".pem 2>/dev/null";
    };
    // Stranger is a self-signed CA that is never stored, so "unknown" has an issuer the token
    // lacks; "expired" and "spoilt" come from the data's CA.
    ASSERT_TRUE(shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + pki + "stranger.key -out " + pki +
                      "stranger.pem -days 30 -subj /CN=Stranger -extensions ca -config " + pki +
                      "ext.cnf 2>/dev/null && " + request("unknown") + issue("unknown", "stranger", "30") + " && " +
                      request("expired") + issue("expired", "ca", "-1") + " && " + request("spoilt") +
                      issue("spoilt", "ca", "30") + " && openssl x509 -in " + pki + "spoilt.pem -outform DER -out " +
                      pki + "spoilt.der"));
    // The last byte of the DER is the signature's: flip it.
    std::string spoilt = readFile(pki + "spoilt.der");
    // Flipping the lowest bit leaves the DER structure intact, so openssl still converts it to
    // PEM, but the signature no longer matches.
    spoilt.back() = static_cast<char>(spoilt.back() ^ 0x01);
    writeFile(pki + "spoilt.der", spoilt);
    ASSERT_TRUE(shell("openssl x509 -inform DER -in " + pki + "spoilt.der -out " + pki + "spoilt.pem"));
    // Stored so that each has an id that certIdFile can write.
    for (const char* name : {"unknown.pem", "expired.pem", "spoilt.pem"}) storeCertificate(pki + name);
  }

  Outcome trusted(const std::string& idFile, const std::string& caToken = "Personal") {
    return runProgram(RUNTESTS_CERTIFICATE_IS_TRUSTED,
                      {"-tokid", "Personal", "-tokpin", "quendral", "-incertidfile", idFile, "-CAtokid", caToken});
  }
};

// Both data certificates are trusted; the unknown, expired and spoilt ones end with 51, 50 and 52.
// Each refusal prints one error line with the shared prefix and nothing on standard output.
TEST_F(RuntestsCertificateIsTrusted, NamesEachOutcome) {
  struct Case {
    const char* certificate;
    int exitCode;
  };
  for (const Case& c : {Case{"user.pem", 0}, Case{"ca.pem", 0}, Case{"unknown.pem", 51}, Case{"expired.pem", 50},
                        Case{"spoilt.pem", 52}}) {
    SCOPED_TRACE(c.certificate);
    Outcome outcome = trusted(certIdFile(data("pki/") + c.certificate));
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.output, "");
    if (c.exitCode != 0) {
      EXPECT_TRUE(isOneLine(outcome.errors, "WexlCertificateIsTrusted: the certificate is not trusted: "))
          << outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, "");
    }
  }
}

// 2 is an unreadable id file, 17 an id line with an empty KeyId, 9 an id the token does not hold;
// leaving out -CAtokid is a usage error, 1.
TEST_F(RuntestsCertificateIsTrusted, EndsWithACodePerFailure) {
  writeFile(scratch("no-key-id"), "TokenLabel=Personal:KeyLabel=label,KeyId=;\n");
  writeFile(scratch("unknown-id"), "TokenLabel=Personal:KeyLabel=label,KeyId=00;\n");
  EXPECT_EQ(trusted(scratch("missing")).exitCode, 2);
  EXPECT_EQ(trusted(scratch("no-key-id")).exitCode, 17);
  EXPECT_EQ(trusted(scratch("unknown-id")).exitCode, 9);
  EXPECT_EQ(trusted(certIdFile(data("pki/user.pem")), "Nobody").exitCode, KESTRUNE_E_TOKEN_NOT_FOUND);
  EXPECT_EQ(runProgram(RUNTESTS_CERTIFICATE_IS_TRUSTED, {"-tokid", "Personal", "-tokpin", "quendral",
                                                         "-incertidfile", scratch("no-key-id")})
                .exitCode,
            1);
}

}  // namespace
}  // namespace runtests_test
