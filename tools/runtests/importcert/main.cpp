// WexlImportCertificateTok -incertfile F -tokid T -tokpin P -label L:
// stores the DER or PEM certificate of F in token T under label L, with the
// store library's id rule, so that the certificate lists and the delete
// tool find it. Silent. Exit codes: 0 stored, 1 bad command line, 2 F
// unreadable, 15 T not in exactly one slot, else the store library's code.
#include "tools/runtests/common/file_bytes.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace {

using namespace wexl::store;

int importCertificate(int argc, const char* const* argv) {
  OptionValue certFile, tokenId, pin, label;
  if (!parseArguments(argc, argv,
                      {valueOption("-incertfile", certFile), valueOption("-tokid", tokenId),
                       valueOption("-tokpin", pin), valueOption("-label", label)}))
    return exitBadCommandLine;
  if (int code = checkRequired({{certFile.has_value()}, {tokenId.has_value()}, {pin.has_value()}, {label.has_value()}},
                               Messages::silent()))
    return code;

  std::string certificate;
  if (!companion::readFileBytes(*certFile, certificate) || certificate.empty()) return exitFile;
  StoreSession store;
  if (int code = openTokenAndLogin(store, *tokenId, *pin, Messages::silent())) return code;
  const ByteBuffer bytes = bufferOf(certificate);
  return certificateStore(store.session(), &bytes, label->c_str());
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(importCertificate, argc, argv); }
