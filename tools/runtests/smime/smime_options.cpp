/*
 * Parses WexlSignSmime's command line into SmimeOptions and then checks the combinations: the form
 * names, -signform, exactly one of -sign and -verify, and the options each mode needs. It returns
 * an exit code to stop with, or nullopt to go on. Every rejection here is reported before
 * exitBadCommandLine is returned.
 */
#include "tools/runtests/smime/smime_options.h"

#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"

namespace smime {

namespace {

bool formFromName(const std::optional<std::string>& name, Form& form) {
  // An absent option keeps the form value already held. The names must match exactly, including
  // case.
  if (!name) return true;
  if (*name == "SMIME") form = Form::kSmime;
  else if (*name == "DER") form = Form::kDer;
  else if (*name == "PEM") form = Form::kPem;
  else return false;
  return true;
}

}  // namespace

std::optional<int> parseSmimeOptions(int argc, const char* const* argv, SmimeOptions& o) {
  using wexl::store::flagOption;
  using wexl::store::reportFailure;
  using wexl::store::secretOption;
  using wexl::store::valueOption;
  constexpr int bad = wexl::store::exitBadCommandLine;
  std::optional<std::string> signForm, outForm, inForm;
  // flagOption stores into ints, which are copied into the bool fields once parsing succeeds.
  int sign = 0, verify = 0, binary = 0, noDetach = 0, noVerify = 0;
  if (auto done = wexl::store::parseArguments(
          argc, argv, {"WexlSignSmime", "Signs a file with a token key (S/MIME, DER or PEM), or verifies a signature."},
          {valueOption("-engine", o.engine, "MODULE", "zudVP11 for the store's module, else a module's path"),
           valueOption("-signform", signForm, "ENGINE", "where the signing key is (only ENGINE)"),
           flagOption("-sign", sign, 1, "sign -in into -out"),
           valueOption("-signer", o.signer, "FILE", "certificate id file naming the signer"),
           secretOption("-passin", "-passinfile", o.passIn, "PIN", "the signer token's user PIN", nullptr),
           valueOption("-in", o.in, "FILE", "the file to sign, or the signature to verify"),
           valueOption("-out", o.out, "FILE", "the signature, or the verified content"),
           valueOption("-outform", outForm, "FORM", "SMIME, DER or PEM"),
           flagOption("-binary", binary, 1, "take the content as binary"),
           flagOption("-nodetach", noDetach, 1, "put the content into the signature"),
           flagOption("-verify", verify, 1, "verify -in"), valueOption("-inform", inForm, "FORM", "SMIME, DER or PEM"),
           flagOption("-noverify", noVerify, 1, "do not verify the signer's chain"),
           valueOption("-content", o.content, "FILE", "the content of a detached signature")}))
    return done;
  o.sign = sign;
  o.verify = verify;
  o.binary = binary;
  o.noDetach = noDetach;
  o.noVerify = noVerify;
  // An unknown name in either -outform or -inform is rejected with the same message.
  if (!formFromName(outForm, o.outForm) || !formFromName(inForm, o.inForm)) {
    reportFailure("a form is SMIME, DER or PEM");
    return bad;
  }
  if (signForm && *signForm != "ENGINE") {
    reportFailure("-signform takes only ENGINE");
    return bad;
  }
  // Giving both -sign and -verify, or neither, is rejected.
  if (o.sign == o.verify) {
    reportFailure("give one of -sign and -verify (see --help)");
    return bad;
  }
  // Only signing asks for the PIN this way; verification never does.
  if (o.sign) wexl::store::promptSecret("Token PIN", o.passIn);
  // Verification needs only -in, and -engine is optional there. Signing needs all five of -engine,
  // -signer, -passin, -in and -out.
  const bool complete = o.sign ? o.engine && o.signer && o.passIn && o.in && o.out : o.in.has_value();
  if (!complete) {
    reportFailure("%s", o.sign ? "signing needs -engine, -signer, -passin, -in and -out" : "verifying needs -in");
    return bad;
  }
  return std::nullopt;
}

}  // namespace smime
