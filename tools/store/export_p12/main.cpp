// WexlExportP12 -inkeyidfile CERTIDFILE -outfile P12 -password PASSWORD
//               -tokid TOKEN -tokpin PIN [-chain]
//
// Writes the private key named by the key id of a certificate id file to a
// new PKCS#12 file, with its certificate chain when -chain is given.
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int exportP12(int argc, const char* const* argv) {
  OptionValue tokenId, pin, certIdFile, p12File, password;
  int chain = 0;
  const std::optional<int> parsed = parseArguments(
      argc, argv, {"WexlExportP12", "Writes a token's private key, named by a certificate id file, to a PKCS#12 file."},
      {tokenIdOption(tokenId), tokenPinOption(pin),
       valueOption("-inkeyidfile", certIdFile, "FILE", "certificate id file naming the key"),
       flagOption("-chain", chain, 1, "add the certificate chain"),
       valueOption("-outfile", p12File, "FILE", "the PKCS#12 file to write"),
       secretOption("-password", "-passwordfile", password, "PASSWORD", "password for the PKCS#12 file",
                    "PKCS#12 password")});
  if (parsed == exitDone) return exitDone;  // the usage was printed
  const Messages messages = Messages::printing();
  if (parsed) return *parsed;
  if (int code = checkRequired({{certIdFile.has_value(), "-inkeyidfile", "inkeyidfile not specified"},
                                {p12File.has_value(), "-outfile"},
                                {password.has_value(), "-password"},
                                {tokenId.has_value(), "-tokid", "tokid not specified"},
                                {pin.has_value(), "-tokpin"}},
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
    reportFailure("cannot export the key to %s: %s (%d)", p12File->c_str(), exitCodeText(code), code);
    return code;
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::exportP12, argc, argv); }
