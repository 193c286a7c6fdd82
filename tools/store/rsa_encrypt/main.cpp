// WexlRsaEncrypt -infile FILE -outfile FILE -tokid TOKEN -tokpin PIN
//                -inkeyidfile KEYIDFILE (-oaep | -pkcs)
//
// Encrypts FILE for the token's first user certificate. The key id file
// must name a private key of the token; the mechanism flag is required but
// the library always encrypts with PKCS#1 v1.5. Silent: the outcome is the
// exit code.
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/rsa_arguments.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

int rsaEncrypt(int argc, const char* const* argv) {
  RsaArguments arguments;
  if (int code = parseRsaArguments(argc, argv, arguments)) return code;

  StoreSession store;
  if (int code = store.openStore()) return code;
  store.openToken(arguments.tokenId);  // the slot count tells whether the token is there
  if (store.slotCount() == 0) return exitBadCommandLine;
  store.login(arguments.pin);  // a failed login shows in the calls below

  PrivateKeyPtr namedKey;  // it only has to exist
  if (int code = privateKeyOfIdFile(store.context(), arguments.keyIdFile, namedKey)) return code;

  CertListPtr certificates(certListNew());
  if (!certificates) return exitNoMemory;
  certListFill(store.context(), KESTRUNE_CERT_USER, certificates.get());  // an empty list ends below
  // No user certificate: the library gets no entry and says so.
  const CertListEntry* first = certificates->count > 0 ? &certificates->entries[0] : nullptr;
  PrivateKeyPtr certificateKey;
  if (int code = certificatePublicKey(store.context(), first, outPtr(certificateKey))) return code;
  std::size_t outputSize = 0;
  keyOutputSize(certificateKey.get(), &outputSize);

  SecretBytes input;
  if (int code = readWholeFile(arguments.inputFile, input)) return code;
  const ByteBuffer plain = bufferOf(input);
  LibraryBuffer encrypted;
  if (int code = certificateEncrypt(first, &plain, encrypted.get())) return code;

  if (writeWholeFile(arguments.outputFile, *encrypted) != exitDone) return exitFile;
  certificateKey.reset();  // first; then the rest of what the tool made, then the clean-up
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::rsaEncrypt, argc, argv); }
