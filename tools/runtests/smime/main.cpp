// WexlSignSmime: S/MIME signing with a token key, and verification.
//   signing:      -engine M [-signform ENGINE] -sign -signer IDFILE -passin PIN -in F -out G
//                 [-outform SMIME|DER|PEM] [-binary] [-nodetach]
//   verification: [-engine M] -verify -in G [-inform SMIME|DER|PEM] [-noverify] [-content F] [-out H] [-binary]
// M "zudVP11" is the store library's own module; any other value is the
// path of the Cryptoki module the key lives in. S/MIME is the default form.
// See smime_exit.h for the exit codes. Nothing is printed on standard
// output; a failure says why in one line on standard error.
#include "tools/runtests/smime/sign.h"
#include "tools/runtests/smime/smime_exit.h"
#include "tools/runtests/smime/verify.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/tool_main.h"

namespace {

int signSmime(int argc, const char* const* argv) {
  smime::SmimeOptions options;
  if (auto done = smime::parseSmimeOptions(argc, argv, options)) return *done;
  const int code = options.sign ? smime::signContent(options) : smime::verifySignature(options);
  if (const char* text = smime::exitText(code); text && !wexl::store::failureReported()) {
    wexl::store::reportFailure("%s", text);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(signSmime, argc, argv); }
