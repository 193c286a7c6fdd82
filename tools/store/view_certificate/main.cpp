// WexlViewCertificate -incertidfile CERTIDFILE -outfile FILE -tokid TOKEN
//                     -tokpin PIN
//
// Writes the printable form of the certificate named by the key id of a
// certificate id file to FILE (overwritten). Silent: the outcome is the exit
// code.
#include <string_view>

#include "tools/store/common/arguments.h"
#include "tools/store/common/certificate_lookup.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/output_file.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int viewCertificate(int argc, const char* const* argv) {
  OptionValue tokenId, pin, certIdFile, outputFile;
  if (auto done = parseArguments(
          argc, argv, {"WexlViewCertificate", "Writes the printable form of a token's certificate to a file."},
          {tokenIdOption(tokenId), tokenPinOption(pin),
           valueOption("-incertidfile", certIdFile, "FILE", "certificate id file naming the certificate"),
           valueOption("-outfile", outputFile, "FILE", "the file to write")})) {
    return *done;
  }
  if (int code = checkRequired({{certIdFile.has_value(), "-incertidfile"},
                                {outputFile.has_value(), "-outfile"},
                                {tokenId.has_value(), "-tokid"},
                                {pin.has_value(), "-tokpin"}},
                               Messages::silent())) {
    return code;
  }

  StoreSession store;
  Certificate certificate{};
  if (int code = findCertificateOfIdFile(store, *tokenId, *pin, *certIdFile, certificate)) return code;

  static char rendered[KESTRUNE_RENDER_BUFFER];
  std::size_t length = sizeof rendered;
  if (int code = certificateRender(&certificate, rendered, &length)) return code;
  if (length > sizeof rendered) return KESTRUNE_E_BUFFER_TOO_SMALL;

  return writeOutputFile(*outputFile, std::string_view(rendered, length), publicOutputMode);
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::viewCertificate, argc, argv); }
