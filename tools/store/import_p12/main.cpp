// WexlImportP12 -infile P12 -password PASSWORD -tokid TOKEN -tokpin PIN
//               -label LABEL -outkeyidfile FILE
//
// Puts the private key of a PKCS#12 file (with what else the library takes
// from it) into the token and writes the new key's id to FILE.
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int importP12(int argc, const char* const* argv) {
  const Messages messages = Messages::printing();
  OptionValue tokenId, pin, label, p12File, password, keyIdFile;
  if (!parseArguments(argc, argv,
                      {valueOption("-tokid", tokenId), valueOption("-tokpin", pin), valueOption("-label", label),
                       valueOption("-infile", p12File), valueOption("-password", password),
                       valueOption("-outkeyidfile", keyIdFile)})) {
    messages.say("bad parameters");
    return exitBadCommandLine;
  }
  if (int code = checkRequired({{p12File.has_value(), "no infile specified"},
                                {password.has_value(), "no password specified"},
                                {tokenId.has_value(), "no tokid specified"},
                                {pin.has_value(), "no tokpin specified"},
                                {label.has_value(), "no label specified"},
                                {keyIdFile.has_value(), "no outkeyidfile specified"}},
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
    return code;
  }
  // The key stays in the token even when its id cannot be written.
  if (writeWholeFile(*keyIdFile, key->id) != exitDone) {
    messages.say("failure writing outkeyidfile");
    return exitFile;
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::importP12, argc, argv); }
