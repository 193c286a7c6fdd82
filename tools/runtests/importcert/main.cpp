// WexlImportCertificateTok -incertfile F -tokid T -tokpin P -label L:
// stores the DER or PEM certificate of F in token T under label L, with the
// store library's id rule, so that the certificate lists and the delete
// tool find it. Exit codes: 0 stored, 1 bad command line, 2 F unreadable,
// 15 T not in exactly one slot, else the store library's code.
#include "tools/runtests/common/exit_codes.h"
#include "tools/runtests/common/file_bytes.h"
#include "tools/runtests/common/options.h"
#include "tools/runtests/common/store_session.h"

using namespace companion;

int main(int argc, char** argv) {
  std::optional<std::string> certFile, tokenId, pin, label;
  const Option options[] = {{"-incertfile", &certFile, nullptr},
                            {"-tokid", &tokenId, nullptr},
                            {"-tokpin", &pin, nullptr},
                            {"-label", &label, nullptr}};
  if (!parseOptions(argc, argv, options) || !certFile || !tokenId || !pin || !label) return kBadCommandLine;

  std::string certificate;
  if (!readFileBytes(*certFile, certificate) || certificate.empty()) return kFileUnreadable;

  OpenStore store;
  if (int result = store.open(); result != KESTRUNE_OK) return result;
  OpenToken token;
  if (int result = token.open(*tokenId, &*pin); result != KESTRUNE_OK) return result;
  ByteBuffer bytes = viewBuffer(certificate);
  return certificateStore(token.session(), &bytes, label->c_str());
}
