// WexlDeleteCertificate -incertidfile CERTIDFILE -tokid TOKEN -tokpin PIN
//
// Deletes the certificate named by the key id of a certificate id file from
// its token. Silent on standard output: the outcome is the exit code (and,
// after a failure, one line on standard error).
#include "tools/store/common/arguments.h"
#include "tools/store/common/certificate_lookup.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int deleteCertificate(int argc, const char* const* argv) {
  OptionValue tokenId, pin, certIdFile;
  if (auto done = parseArguments(
          argc, argv, {"WexlDeleteCertificate", "Deletes from a token the certificate a certificate id file names."},
          {tokenIdOption(tokenId), tokenPinOption(pin),
           valueOption("-incertidfile", certIdFile, "FILE", "certificate id file naming the certificate")})) {
    return *done;
  }
  if (int code = checkRequired(
          {{certIdFile.has_value(), "-incertidfile"}, {tokenId.has_value(), "-tokid"}, {pin.has_value(), "-tokpin"}},
          Messages::silent())) {
    return code;
  }

  StoreSession store;
  Certificate certificate{};
  if (int code = findCertificateOfIdFile(store, *tokenId, *pin, *certIdFile, certificate)) return code;
  if (int code = certificateDelete(&certificate)) return code;
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::deleteCertificate, argc, argv); }
