// WexlRsaDecrypt -infile FILE -outfile FILE -tokid TOKEN -tokpin PIN
//                -inkeyidfile KEYIDFILE (-oaep | -pkcs)
//
// Decrypts FILE in the token with the private key named by the key id file
// (PKCS#1 v1.5 with -pkcs, OAEP with SHA-1 with -oaep) and writes the
// message to the output file; nothing is written when the decryption fails.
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

int rsaDecrypt(int argc, const char* const* argv) {
  RsaArguments arguments;
  if (auto done = parseRsaArguments(
          argc, argv, {"WexlRsaDecrypt", "Decrypts a file with a token's private key named by a key id file."},
          arguments)) {
    return *done;
  }

  StoreSession store;
  if (int code = store.openStore()) return code;
  if (int code = store.openToken(arguments.tokenId)) return code;
  if (!mechanismIsSupported(store.session(), arguments.mechanism)) return exitSlotCount;
  if (store.slotCount() != 1) return exitSlotCount;
  if (int code = store.login(arguments.pin)) return code;

  PrivateKeyPtr key;
  if (int code = privateKeyOfIdFile(store.context(), arguments.keyIdFile, key)) return code;

  std::size_t outputSize = 0;
  if (int code = keyOutputSize(key.get(), &outputSize)) return code;
  SecretBytes output(outputSize);

  SecretBytes input;
  if (int code = readWholeFile(arguments.inputFile, input)) return code;
  const ByteBuffer encrypted = bufferOf(input);
  ByteBuffer message = bufferOf(output);
  if (int code = keyDecryptMechanism(key.get(), arguments.mechanism, &message, &encrypted)) return code;

  if (writeWholeFile(arguments.outputFile, message) != exitDone) return exitFile;
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::rsaDecrypt, argc, argv); }
