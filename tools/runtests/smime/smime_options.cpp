#include "tools/runtests/smime/smime_options.h"

#include "tools/runtests/common/options.h"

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
  std::optional<std::string> signForm, outForm, inForm;
  const companion::Option table[] = {
      {"-engine", &o.engine, nullptr},   {"-signform", &signForm, nullptr}, {"-sign", nullptr, &o.sign},
      {"-signer", &o.signer, nullptr},   {"-passin", &o.passIn, nullptr},   {"-in", &o.in, nullptr},
      {"-out", &o.out, nullptr},         {"-outform", &outForm, nullptr},   {"-binary", nullptr, &o.binary},
      {"-nodetach", nullptr, &o.noDetach}, {"-verify", nullptr, &o.verify}, {"-inform", &inForm, nullptr},
      {"-noverify", nullptr, &o.noVerify}, {"-content", &o.content, nullptr}};
  if (!companion::parseOptions(argc, argv, table)) return false;
  if (!formFromName(outForm, o.outForm) || !formFromName(inForm, o.inForm)) return false;
  if (signForm && *signForm != "ENGINE") return false;
  if (o.sign == o.verify) return false;
  if (o.sign) return o.engine && o.signer && o.passIn && o.in && o.out;
  return o.in.has_value();
}

}  // namespace smime
