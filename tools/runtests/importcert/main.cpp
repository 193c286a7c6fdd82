// WexlImportCertificateTok -incertfile F -tokid T -tokpin P -label L: stores
// the DER or PEM certificate of F in token T under label L, with the store
// library's id rule, so that the certificate lists and the delete tool find
// it. Silent on standard output (a failure says why on standard error). Exit
// codes: 0 stored, 1 bad command line, 2 F unreadable, 15 T not in exactly
// one slot, else the store library's code.
#include "tools/runtests/common/file_bytes.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace {

using namespace wexl::store;

int importCertificate(int argc, const char* const* argv) {
  OptionValue certFile, tokenId, pin, label;
  if (auto done = parseArguments(
          argc, argv, {"WexlImportCertificateTok", "Stores a DER or PEM certificate in a token."},
          {valueOption("-incertfile", certFile, "FILE", "the certificate to store"), tokenIdOption(tokenId),
           tokenPinOption(pin), valueOption("-label", label, "LABEL", "label of the certificate")}))
    return *done;
  if (int code = checkRequired({{certFile.has_value(), "-incertfile"},
                                {tokenId.has_value(), "-tokid"},
                                {pin.has_value(), "-tokpin"},
                                {label.has_value(), "-label"}},
                               Messages::silent()))
    return code;

  std::string certificate;
  if (!companion::readFileBytes(*certFile, certificate) || certificate.empty()) {
    reportFailure("cannot read a certificate from %s", certFile->c_str());
    return exitFile;
  }
  StoreSession store;
  if (int code = openTokenAndLogin(store, *tokenId, *pin, Messages::silent())) return code;
  const ByteBuffer bytes = bufferOf(certificate);
  const int code = certificateStore(store.session(), &bytes, label->c_str());
  if (code) reportFailure("cannot store the certificate of %s: %s (%d)", certFile->c_str(), exitCodeText(code), code);
  return code;
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(importCertificate, argc, argv); }
