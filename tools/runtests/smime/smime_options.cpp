#include "tools/runtests/smime/smime_options.h"

#include "tools/store/common/arguments.h"

namespace smime {

namespace {

bool formFromName(const std::optional<std::string>& name, Form& form) {
  if (!name) return true;
  if (*name == "SMIME") form = Form::kSmime;
  else if (*name == "DER") form = Form::kDer;
  else if (*name == "PEM") form = Form::kPem;
  else return false;
  return true;
}

}  // namespace

bool parseSmimeOptions(int argc, const char* const* argv, SmimeOptions& o) {
  using wexl::store::flagOption;
  using wexl::store::valueOption;
  std::optional<std::string> signForm, outForm, inForm;
  int sign = 0, verify = 0, binary = 0, noDetach = 0, noVerify = 0;
  if (!wexl::store::parseArguments(
          argc, argv,
          {valueOption("-engine", o.engine), valueOption("-signform", signForm), flagOption("-sign", sign, 1),
           valueOption("-signer", o.signer), valueOption("-passin", o.passIn), valueOption("-in", o.in),
           valueOption("-out", o.out), valueOption("-outform", outForm), flagOption("-binary", binary, 1),
           flagOption("-nodetach", noDetach, 1), flagOption("-verify", verify, 1), valueOption("-inform", inForm),
           flagOption("-noverify", noVerify, 1), valueOption("-content", o.content)}))
    return false;
  o.sign = sign;
  o.verify = verify;
  o.binary = binary;
  o.noDetach = noDetach;
  o.noVerify = noVerify;
  if (!formFromName(outForm, o.outForm) || !formFromName(inForm, o.inForm)) return false;
  if (signForm && *signForm != "ENGINE") return false;
  if (o.sign == o.verify) return false;
  if (o.sign) return o.engine && o.signer && o.passIn && o.in && o.out;
  return o.in.has_value();
}

}  // namespace smime
