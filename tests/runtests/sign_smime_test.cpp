// WexlSignSmime: its signatures verify with openssl cms and smime, and it
// verifies what openssl smime signs, in the three forms; its failures.
#include <gtest/gtest.h>

#include "include/kestrune.h"
#include "tests/runtests/companion_fixture.h"

namespace runtests_test {
namespace {

using zudtest::fileExists;
using zudtest::readFile;
using zudtest::writeFile;

// One output form of WexlSignSmime, with the matching options for the driver and for openssl, so
// that each test can run the same steps over every form.
struct Form {
  const char* name;
  std::vector<std::string> signOptions;    // the driver's options for WexlSignSmime
  std::vector<std::string> verifyOptions;  // and for its verification (with the content file when detached)
  std::string opensslSign;                 // the same form from openssl smime -sign
  std::string opensslVerify;               // verifying that form with openssl cms
  bool detached;
};

// There are three forms: S/MIME with no options at all, DER detached, and PEM with the content
// inside. An empty verifyOptions marks the S/MIME form in the tests below.
const Form kForms[] = {
    {"S/MIME", {}, {}, "", "", true},
    {"DER detached", {"-outform", "DER", "-binary"}, {"-inform", "DER"}, "-outform DER -binary",
     "-inform DER -binary", true},
    {"PEM attached", {"-outform", "PEM", "-binary", "-nodetach"}, {"-inform", "PEM"}, "-outform PEM -nodetach -binary",
     "-inform PEM", false},
};

class RuntestsSignSmime : public CompanionTest {
 protected:
  Outcome smime(std::vector<std::string> arguments) { return runProgram(RUNTESTS_SIGN_SMIME, arguments); }
  // A complete signing command line through the zudVP11 engine. The value after -engine sits at
  // index 1, and later tests replace it or append after it. The signer is given by the file that
  // certIdFile makes for the user's certificate.
  std::vector<std::string> signArguments(const std::string& out) {
    return {"-engine", "zudVP11", "-signform", "ENGINE", "-sign", "-signer", certIdFile(data("pki/user.pem")),
            "-passin", "quendral", "-in", data("data"), "-out", out};
  }
  // Concatenates two argument lists. A repeated option keeps both occurrences, so the driver sees
  // both.
  static std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(RuntestsSignSmime, ItsSignaturesVerifyWithOpenssl) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string signature = scratch("data.p7");
    Outcome signing = smime(plus(signArguments(signature), form.signOptions));
    ASSERT_EQ(signing.exitCode, 0) << signing.output;
    EXPECT_EQ(signing.output, "");
    // Only detached signatures need the content file given to openssl; the attached PEM form
    // carries the content itself.
    const std::string content = form.detached ? " -content " + data("data") : "";
    EXPECT_TRUE(shell("openssl cms -verify -in " + signature + " " + form.opensslVerify + content + " -CAfile " +
                      data("pki/ca.pem") + " -out " + scratch("cms.out") + " 2>/dev/null"));
    EXPECT_EQ(readFile(scratch("cms.out")), readFile(data("data")));
    // The DER detached signature is checked with openssl cms only.
    if (std::string(form.name) != "DER detached") {
      EXPECT_TRUE(shell("openssl smime -verify -in " + signature + " " + form.opensslVerify + " -CAfile " +
                        data("pki/ca.pem") + " -out " + scratch("smime.out") + " 2>/dev/null"));
      EXPECT_EQ(readFile(scratch("smime.out")), readFile(data("data")));
    }
    // The signed attributes and the digest, as openssl reads them.
    const std::string inform = form.verifyOptions.empty() ? "SMIME" : form.verifyOptions[1];
    EXPECT_TRUE(shell("openssl cms -cmsout -print -noout -inform " + inform + " -in " + signature + " > " +
                      scratch("print") + " 2>/dev/null"));
    std::string printed = readFile(scratch("print"));
    // The printed structure must show the SHA-256 digest and both the signingTime and
    // messageDigest signed attributes.
    for (const char* part : {"algorithm: sha256", "object: signingTime", "object: messageDigest"})
      EXPECT_NE(printed.find(part), std::string::npos) << part;
  }
}

// -engine with a path opens that module in place of the store library's
// default: here zudP11 itself, which holds the same token.
TEST_F(RuntestsSignSmime, EngineNamesTheModuleByPath) {
  const std::string signature = scratch("direct.p7");
  std::vector<std::string> arguments = signArguments(signature);
  // Swaps the engine name for the module's file path and keeps the rest of the command line.
  arguments[1] = ZUD_MODULE_PATH;
  Outcome signing = smime(arguments);
  ASSERT_EQ(signing.exitCode, 0) << signing.output;
  // -purpose any relaxes openssl's purpose check on the user's certificate.
  EXPECT_TRUE(shell("openssl cms -verify -in " + signature + " -content " + data("data") + " -CAfile " +
                    data("pki/ca.pem") + " -purpose any -out /dev/null 2>/dev/null"));
}

TEST_F(RuntestsSignSmime, VerifiesWhatOpensslSigns) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string signature = scratch("openssl.p7");
    // openssl smime writes each of the three forms, and the driver must then read each one back.
    ASSERT_TRUE(shell("openssl smime -sign -md sha256 -signer " + data("pki/user.pem") + " -inkey " +
                      data("pki/user.key") + " -in " + data("data") + " -out " + signature + " " + form.opensslSign));
    // -noverify skips the certificate chain, so this checks only that the signature and the
    // content agree.
    std::vector<std::string> verify = plus({"-engine", "zudVP11", "-verify", "-in", signature, "-noverify"},
                                           form.verifyOptions);
    // Only the DER detached form gets -content. The S/MIME form carries its content in the
    // multipart message, and the PEM form holds it inside.
    if (form.detached && !form.verifyOptions.empty()) verify = plus(verify, {"-content", data("data")});
    Outcome outcome = smime(plus(verify, {"-out", scratch("content")}));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The driver writes out the recovered content, which must equal the signed data byte for byte.
    EXPECT_EQ(readFile(scratch("content")), readFile(data("data")));
    // Without -noverify the chain must end at a trusted certificate: the
    // data's CA is none of the system's.
    EXPECT_EQ(smime(plus(plus({"-engine", "zudVP11", "-verify", "-in", signature}, form.verifyOptions),
                         form.detached && !form.verifyOptions.empty() ? std::vector<std::string>{"-content", data("data")}
                                                                      : std::vector<std::string>{}))
                  .exitCode,
              4);
  }
}

TEST_F(RuntestsSignSmime, BadCommandLinesWriteNothing) {
  const std::string out = scratch("data.p7");
  const std::vector<std::string> sign = signArguments(out);
  // Each command line is incomplete or contradictory: -signer with no value, both -sign and
  // -verify, neither, an unknown output form, a sign form other than ENGINE, a wrongly cased
  // option, -inform with no value, signing without -passin, and verifying with no input. Every one
  // must end with 1, print one line on standard error and write no output file.
  const std::vector<std::vector<std::string>> cases = {
      {"-engine", "zudVP11", "-signform", "ENGINE", "-sign", "-signer"},
      plus(sign, {"-verify"}),
      {"-engine", "zudVP11", "-in", data("data"), "-out", out},
      plus(sign, {"-outform", "XML"}),
      plus(sign, {"-signform", "PEM"}),
      plus(sign, {"-Sign"}),
      plus(sign, {"-inform"}),
      {"-engine", "zudVP11", "-signform", "ENGINE", "-sign", "-signer", certIdFile(data("pki/user.pem")), "-in",
       data("data"), "-out", out},
      {"-verify", "-noverify"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Outcome outcome = smime(arguments);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output, "");
    EXPECT_TRUE(isOneLine(outcome.errors, "WexlSignSmime: ")) << outcome.errors;
    EXPECT_FALSE(fileExists(out));
  }
}

TEST_F(RuntestsSignSmime, EndsWithACodePerFailure) {
  const std::string out = scratch("data.p7");
  // A successful S/MIME signature, used by the cases below that read it in the wrong form.
  ASSERT_EQ(smime(signArguments(out)).exitCode, 0);  // an S/MIME signature
  // Content that differs from what was signed by one trailing line, for the mismatch case.
  writeFile(scratch("tampered"), readFile(data("data")) + "and more\r\n");
  // A detached DER signature made by openssl, verified below with missing, altered and absent
  // content.
  ASSERT_TRUE(shell("openssl smime -sign -signer " + data("pki/user.pem") + " -inkey " + data("pki/user.key") +
                    " -in " + data("data") + " -outform DER -binary -out " + scratch("detached.der")));
  // Signer files that name a key in three wrong ways: with an empty KeyId, with no TokenLabel, and
  // with KeyId 00, which the unknown key id case expects to match no key.
  writeFile(scratch("no-key-id"), "TokenLabel=Personal:KeyLabel=label,KeyId=;\n");
  writeFile(scratch("no-token"), "KeyLabel=label,KeyId=00;\n");
  writeFile(scratch("unknown-id"), "TokenLabel=Personal:KeyLabel=label,KeyId=00;\n");
  const std::vector<std::string> verify = {"-engine", "zudVP11", "-verify", "-noverify", "-in"};
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
  };
  // In each signing case, the added -signer, -passin, -in or -engine comes after the one
  // signArguments gives. These cases therefore rely on the driver taking the last occurrence of a
  // repeated option.
  const Case cases[] = {
      {"S/MIME read as PEM", plus(verify, {out, "-inform", "PEM", "-out", scratch("content")}), 3},
      {"S/MIME read as DER", plus(verify, {out, "-inform", "DER"}), 3},
      {"no input", plus(verify, {scratch("missing")}), 2},
      {"no content file", plus(verify, {scratch("detached.der"), "-inform", "DER", "-content", scratch("missing")}), 2},
      {"other content", plus(verify, {scratch("detached.der"), "-inform", "DER", "-content", scratch("tampered")}), 4},
      {"detached without content", plus(verify, {scratch("detached.der"), "-inform", "DER"}), 4},
      {"no signer file", plus(signArguments(scratch("s")), {"-signer", scratch("missing")}), 2},
      {"no key id", plus(signArguments(scratch("s")), {"-signer", scratch("no-key-id")}), 17},
      {"no token label", plus(signArguments(scratch("s")), {"-signer", scratch("no-token")}), 17},
      {"unknown key id", plus(signArguments(scratch("s")), {"-signer", scratch("unknown-id")}), 9},
      {"wrong PIN", plus(signArguments(scratch("s")), {"-passin", "wrong"}), KESTRUNE_E_PIN_INCORRECT},
      {"no content to sign", plus(signArguments(scratch("s")), {"-in", scratch("missing")}), 2},
      {"module not loadable", plus(signArguments(scratch("s")), {"-engine", scratch("missing.so")}),
       KESTRUNE_E_MODULE_LOAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(smime(c.arguments).exitCode, c.exitCode);
    // No failure may leave the content file or the signature file behind.
    EXPECT_FALSE(fileExists(scratch("content")));
    EXPECT_FALSE(fileExists(scratch("s")));
  }
}

}  // namespace
}  // namespace runtests_test
