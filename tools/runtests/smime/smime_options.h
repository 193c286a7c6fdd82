// The command line of WexlSignSmime.
#pragma once

#include <optional>
#include <string>

namespace smime {

enum class Form { kSmime, kDer, kPem };

struct SmimeOptions {
  bool sign = false;
  bool verify = false;
  std::optional<std::string> engine;   // "zudVP11": the store's module; else a module's path
  std::optional<std::string> signer;   // certificate id file
  std::optional<std::string> passIn;   // the token PIN
  std::optional<std::string> in, out, content;
  Form outForm = Form::kSmime;
  Form inForm = Form::kSmime;
  bool binary = false;
  bool noDetach = false;
  bool noVerify = false;
};

// Nothing when the program goes on; else its exit code: 0 after the usage,
// the code of a secret's unreadable file, or exitBadCommandLine for an
// unknown option, a value missing, a form other than SMIME, DER or PEM, a
// -signform other than ENGINE, neither or both of -sign and -verify, or an
// option the mode requires missing (signing: -engine, -signer, -passin (or
// -passinfile, or asked on a terminal), -in, -out; verification: -in).
std::optional<int> parseSmimeOptions(int argc, const char* const* argv, SmimeOptions& options);

}  // namespace smime
