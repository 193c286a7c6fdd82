// WexlImportP12 -infile P12 -password PASSWORD -tokid TOKEN -tokpin PIN
//               -label LABEL -outkeyidfile FILE (the secrets also from files
//               or a prompt, see arguments.h)
//
// Puts the private key of a PKCS#12 file (with what else the library takes
// from it) into the token and writes the new key's id to FILE.
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int importP12(int argc, const char* const* argv) {
  OptionValue tokenId, pin, label, p12File, password, keyIdFile;
  const std::optional<int> parsed = parseArguments(
      argc, argv, {"WexlImportP12", "Puts the private key of a PKCS#12 file into a token and writes the key's id."},
      {tokenIdOption(tokenId), tokenPinOption(pin), valueOption("-label", label, "LABEL", "label of the new key"),
       valueOption("-infile", p12File, "FILE", "the PKCS#12 file to import"),
       secretOption("-password", "-passwordfile", password, "PASSWORD", "the PKCS#12 file's password",
                    "PKCS#12 password"),
       valueOption("-outkeyidfile", keyIdFile, "FILE", "file that receives the new key's id")});
  if (parsed == exitDone) return exitDone;  // the usage was printed
  const Messages messages = Messages::printing();
  if (parsed) {
    if (*parsed == exitBadCommandLine) messages.say("bad parameters");
    return *parsed;
  }
  if (int code = checkRequired({{p12File.has_value(), "-infile", "no infile specified"},
                                {password.has_value(), "-password", "no password specified"},
                                {tokenId.has_value(), "-tokid", "no tokid specified"},
                                {pin.has_value(), "-tokpin", "no tokpin specified"},
                                {label.has_value(), "-label", "no label specified"},
                                {keyIdFile.has_value(), "-outkeyidfile", "no outkeyidfile specified"}},
                               messages)) {
    return code;
  }

  StoreSession store;
  if (int code = openTokenAndLogin(store, *tokenId, *pin, messages)) return code;

  PrivateKeyPtr key;
  const int code = p12Import(store.session(), p12File->c_str(), password->c_str(), label->c_str(), outPtr(key));
  if (code != 0) {
    messages.say("trying import private key p12=%s with password=%s label=%s", p12File->c_str(), hiddenSecret,
                 label->c_str());
    messages.say("failure importing private key, ret is %d", code);
    reportFailure("cannot import %s: %s (%d)", p12File->c_str(), exitCodeText(code), code);
    return code;
  }
  // The key stays in the token even when its id cannot be written.
  if (writeWholeFile(*keyIdFile, key->id) != exitDone) {
    messages.say("failure writing outkeyidfile");
    reportFailure("cannot write the key id file %s", keyIdFile->c_str());
    return exitFile;
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::importP12, argc, argv); }
