/*
 * Drives a whole test run: it opens the log, reads the token label, imports the test data, then
 * runs seven certificate steps in a fixed order. All steps share one RunContext, whose token field
 * readToken sets and every later step passes to the tools. Each step first relists the token's
 * certificates and then walks that new list. The first failure stops the run and its code is
 * returned.
 */
#include "tools/runtests/driver/run_steps.h"

#include "tools/runtests/driver/certificate_walk.h"
#include "tools/runtests/driver/data_files.h"
#include "tools/runtests/driver/line_reader.h"
#include "tools/runtests/driver/line_value.h"
#include "tools/runtests/driver/smime_runs.h"

namespace runtests {

namespace {

// Arguments that name the token and log in to it.
std::vector<std::string> tokenArguments(const RunContext& context, std::vector<std::string> more) {
  // The token options come first and the extra arguments follow in the order given, for example
  // -tokid T -tokpin P -indexfile F -path D.
  std::vector<std::string> arguments = {"-tokid", context.token, "-tokpin", kTokenPin};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

bool listCertificates(RunContext& context) {
  return context.run("WexlGetKeyIdListTok",
                     tokenArguments(context, {"-indexfile", context.data(kKeyIdList), "-path", context.dataDirectory()}));
}

// Step 1: the token list's first line names the token of the whole run.
int readToken(RunContext& context) {
  if (!context.run("WexlGetTokenNameList", {"-outfile", context.data(kTokenList)})) return kToolNotStarted;
  LineReader tokenList(context.data(kTokenList));
  std::string first;
  // Only the first line is read: an unreadable list, an empty list, or an absent or over-long
  // TokenLabel all give kNoTokenLabel.
  if (!tokenList.next(first) || !lineValue(first, "TokenLabel", context.token)) return kNoTokenLabel;
  return kRunComplete;
}

// Steps 2 and 3: the two PKCS#12 files and the second CA certificate.
bool importData(RunContext& context) {
  // The CA file is imported before the user file; if a tool cannot start, the loop ends before the
  // CA certificate import.
  for (auto [file, password] : {std::pair{kCaP12, kCaP12Password}, std::pair{kUserP12, kUserP12Password}}) {
    if (!context.run("WexlImportP12", tokenArguments(context, {"-label", kImportLabel, "-infile", context.data(file),
                                                               "-password", password, "-outkeyidfile",
                                                               context.data(kKeyIdFile)})))
      return false;
  }
  // This tool's arguments are built here, with -incertfile ahead of the token options, instead of
  // through tokenArguments.
  return context.run("WexlImportCertificateTok", {"-incertfile", context.data(kCaCertificate), "-tokid", context.token,
                                                  "-tokpin", kTokenPin, "-label", kImportLabel});
}

bool checkTrust(RunContext& c) {
  return c.run("WexlCertificateIsTrusted",
               tokenArguments(c, {"-incertidfile", c.data(kCertIdFile), "-CAtokid", c.token}));
}

bool viewAndExport(RunContext& c) {
  // The export runs only when the view tool started; its -inkeyidfile is the certificate id file.
  return c.run("WexlViewCertificate", tokenArguments(c, {"-incertidfile", c.data(kCertIdFile), "-outfile",
                                                         c.data(kViewFile)})) &&
         c.run("WexlExportP12", tokenArguments(c, {"-inkeyidfile", c.data(kCertIdFile), "-chain", "-outfile",
                                                   c.data(kExportedP12), "-password", kTokenPin}));
}

bool signDerDetached(RunContext& c) {
  // Signs, records the signature's properties, then verifies the DER signature against the
  // separate content file.
  return signRun(c, SignForm::kDerDetached) && propertiesRun(c) &&
         verifyRun(c, VerifyForm::kDer, VerifyExtra::kContentFile);
}

// The S/MIME signature is then read as PEM too: that verification is meant to fail.
bool signSmime(RunContext& c) {
  return signRun(c, SignForm::kSmime) && propertiesRun(c) && verifyRun(c, VerifyForm::kSmime) &&
         verifyRun(c, VerifyForm::kPem, VerifyExtra::kOutputFile);
}

bool signPemAttached(RunContext& c) {
  // The PEM signature is verified twice, the second time with VerifyExtra::kOutputFile.
  return signRun(c, SignForm::kPemAttached) && propertiesRun(c) && verifyRun(c, VerifyForm::kPem) &&
         verifyRun(c, VerifyForm::kPem, VerifyExtra::kOutputFile);
}

// A bad signing command line between two verifications of the same signature.
bool signWithoutSigner(RunContext& c) {
  return signRun(c, SignForm::kSmime) && verifyRun(c, VerifyForm::kSmime) && signRunWithoutSigner(c) &&
         verifyRun(c, VerifyForm::kSmime);
}

bool deleteCertificate(RunContext& c) {
  // This is the last step and includes CA lines, so all earlier steps still find every
  // certificate.
  return c.run("WexlDeleteCertificate", tokenArguments(c, {"-incertidfile", c.data(kCertIdFile)}));
}

}  // namespace

int runTests(const RunDirectories& directories) {
  RunLog log(directories.data + "/" + kLogFile);
  // Without the log the tools' output cannot be recorded, so the run stops before any tool starts.
  if (!log.isOpen()) return kListNotOpened;
  RunContext context(directories, log);

  if (int result = readToken(context); result != kRunComplete) return result;
  if (!importData(context)) return kToolNotStarted;

  // Steps 4 to 10: each lists the token's certificates again and walks them.
  const std::pair<CaLines, CertificateStep> steps[] = {
      {CaLines::kInclude, checkTrust},    {CaLines::kInclude, viewAndExport}, {CaLines::kSkip, signDerDetached},
      {CaLines::kSkip, signSmime},        {CaLines::kSkip, signPemAttached},  {CaLines::kSkip, signWithoutSigner},
      {CaLines::kInclude, deleteCertificate}};
  for (const auto& [caLines, step] : steps) {
    // Relisted before every step because the earlier steps may have changed the token's
    // certificates.
    if (!listCertificates(context)) return kToolNotStarted;
    if (int result = walkCertificates(context, caLines, step); result != kRunComplete) return result;
  }
  return kRunComplete;
}

}  // namespace runtests
