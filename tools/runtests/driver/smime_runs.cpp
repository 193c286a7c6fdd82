/*
 * Builds the command lines of the signing, verification and properties tools and hands each to
 * RunContext::run. Every file path comes from context.data with a data-file name, so the signature
 * file that signRun writes is the same file that verifyRun and propertiesRun read afterwards.
 */
#include "tools/runtests/driver/smime_runs.h"

#include "tools/runtests/driver/data_files.h"

namespace runtests {

namespace {

constexpr const char* kSignTool = "WexlSignSmime";

// These are the signing arguments shared by every form; signRun appends its form-specific options
// after them.
std::vector<std::string> signArguments(RunContext& context) {
  return {"-engine", kEngine, "-signform", "ENGINE", "-sign", "-signer", context.data(kCertIdFile),
          "-passin", kTokenPin, "-in", context.data(kContentToSign), "-out", context.data(kSignature)};
}

}  // namespace

bool signRun(RunContext& context, SignForm form) {
  std::vector<std::string> arguments = signArguments(context);
  // SignForm::kSmime appends nothing, so the tool falls back to its default S/MIME output. The DER
  // form leaves out -nodetach, so its content stays detached.
  if (form == SignForm::kDerDetached) arguments.insert(arguments.end(), {"-outform", "DER", "-binary"});
  if (form == SignForm::kPemAttached) arguments.insert(arguments.end(), {"-outform", "PEM", "-binary", "-nodetach"});
  return context.run(kSignTool, arguments);
}

// The value after -signer is left out, and so are -passin, -in and -out.
bool signRunWithoutSigner(RunContext& context) {
  return context.run(kSignTool, {"-engine", kEngine, "-signform", "ENGINE", "-sign", "-signer"});
}

bool verifyRun(RunContext& context, VerifyForm form, VerifyExtra extra) {
  // -noverify is always passed, so the run checks only the signature and not the signer's chain.
  // kContentFile supplies the detached content, and kOutputFile writes the recovered content.
  std::vector<std::string> arguments = {"-engine", kEngine, "-verify", "-in", context.data(kSignature), "-noverify"};
  if (form == VerifyForm::kDer) arguments.insert(arguments.end(), {"-inform", "DER"});
  if (form == VerifyForm::kPem) arguments.insert(arguments.end(), {"-inform", "PEM"});
  if (extra == VerifyExtra::kContentFile) arguments.insert(arguments.end(), {"-content", context.data(kContentToSign)});
  if (extra == VerifyExtra::kOutputFile) arguments.insert(arguments.end(), {"-out", context.data(kContentOut)});
  return context.run(kSignTool, arguments);
}

bool propertiesRun(RunContext& context) {
  return context.run("WexlGetP7Properties",
                     {"-infile", context.data(kSignature), "-outfile", context.data(kSignatureProperties)});
}

}  // namespace runtests
