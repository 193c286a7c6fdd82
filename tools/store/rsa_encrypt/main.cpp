// WexlRsaEncrypt -infile FILE -outfile FILE -tokid TOKEN -tokpin PIN
//                -inkeyidfile KEYIDFILE (-oaep | -pkcs)
//
// Encrypts FILE for the key that the key id file names, with the public key
// of its certificate, or of its public key object when it has none: PKCS#1
// v1.5 with -pkcs, OAEP (SHA-1, MGF1 with SHA-1, no label) with -oaep.
// Silent on standard output: the outcome is the exit code (and, after a
// failure, one line on standard error).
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
  if (auto done = parseRsaArguments(
          argc, argv, {"WexlRsaEncrypt", "Encrypts a file for the key a key id file names."}, arguments)) {
    return *done;
  }

  StoreSession store;
  if (int code = store.openStore()) return code;
  store.openToken(arguments.tokenId);  // the slot count tells whether the token is there
  if (store.slotCount() == 0) return exitBadCommandLine;
  if (int code = store.login(arguments.pin)) return code;

  PrivateKeyPtr namedKey;
  if (int code = privateKeyOfIdFile(store.context(), arguments.keyIdFile, namedKey)) return code;

  SecretBytes input;
  if (int code = readWholeFile(arguments.inputFile, input)) return code;
  const ByteBuffer plain = bufferOf(input);
  LibraryBuffer encrypted;
  if (int code = keyIdEncrypt(store.context(), &namedKey->id, arguments.mechanism, &plain, encrypted.get())) {
    return code;
  }

  if (writeWholeFile(arguments.outputFile, *encrypted) != exitDone) return exitFile;
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::rsaEncrypt, argc, argv); }
