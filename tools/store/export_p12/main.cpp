// WexlExportP12 -inkeyidfile CERTIDFILE -outfile P12 -password PASSWORD
//               -tokid TOKEN -tokpin PIN [-chain]
//
// Writes the private key named by the key id of a certificate id file to a
// new PKCS#12 file, with its certificate chain when -chain is given.
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int exportP12(int argc, const char* const* argv) {
  const Messages messages = Messages::printing();
  OptionValue tokenId, pin, certIdFile, p12File, password;
  int chain = 0;
  if (!parseArguments(argc, argv,
                      {valueOption("-tokid", tokenId), valueOption("-tokpin", pin),
                       valueOption("-inkeyidfile", certIdFile), flagOption("-chain", chain, 1),
                       valueOption("-outfile", p12File), valueOption("-password", password)})) {
    return exitBadCommandLine;
  }
  if (int code = checkRequired({{certIdFile.has_value(), "inkeyidfile not specified"},
                                {p12File.has_value()},
                                {password.has_value()},
                                {tokenId.has_value(), "tokid not specified"},
                                {pin.has_value()}},
                               messages)) {
    return code;
  }

  StoreSession store;
  if (int code = openTokenAndLogin(store, *tokenId, *pin, messages)) return code;

  std::string keyId;
  if (int code = readKeyIdOfCertIdFile(*certIdFile, keyId, messages)) return code;

  const ByteBuffer id = bufferOf(keyId);
  if (int code = p12Export(store.session(), &id, chain, p12File->c_str(), password->c_str())) {
    messages.say("failure exporting private key, ret is %d", code);
    return code;
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::exportP12, argc, argv); }
