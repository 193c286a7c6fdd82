// WexlGenerateKeyPair -tokid TOKEN -tokpin PIN -numbits BITS (-3 | -F4 | -f4)
//                     -outkeyidfile FILE
//
// Generates an RSA key pair in the token and writes the private key's id to
// FILE. Silent on standard output: the outcome is the exit code (and, after a
// failure, one line on standard error).
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

// The modulus size as "%d" reads it (leading blanks, a sign, digits; what
// follows the digits is ignored). False for no number, a negative one or one
// beyond int.
bool readBits(const std::string& text, int& bits) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || value < 0 || value > INT_MAX) return false;
  bits = static_cast<int>(value);
  return true;
}

int generateKeyPair(int argc, const char* const* argv) {
  const Messages messages = Messages::silent();
  OptionValue tokenId, pin, bitsText, keyIdFile;
  int exponent = 0;
  if (auto done = parseArguments(
          argc, argv, {"WexlGenerateKeyPair", "Generates an RSA key pair in a token and writes the private key's id."},
          {tokenIdOption(tokenId), tokenPinOption(pin), flagOption("-3", exponent, 3, "public exponent 3"),
           flagOption("-F4", exponent, 65537, "public exponent 65537"),
           flagOption("-f4", exponent, 65537, "public exponent 65537"),
           valueOption("-numbits", bitsText, "BITS", "modulus size in bits"),
           valueOption("-outkeyidfile", keyIdFile, "FILE", "file that receives the private key's id")})) {
    return *done;
  }
  if (int code = checkRequired({{tokenId.has_value(), "-tokid"},
                                {pin.has_value(), "-tokpin"},
                                {bitsText.has_value(), "-numbits"},
                                {exponent != 0, "one of -3, -F4 and -f4"},
                                {keyIdFile.has_value(), "-outkeyidfile"}},
                               messages)) {
    return code;
  }
  int bits = 0;
  if (!readBits(*bitsText, bits)) {
    reportFailure("-numbits \"%s\" is no modulus size", bitsText->c_str());
    return exitBadCommandLine;
  }

  StoreSession store;
  if (int code = store.openStore()) return code;
  store.openToken(*tokenId);  // the slot count tells whether the token is there
  if (store.slotCount() == 0) return exitSlotCount;  // openToken said why
  if (int code = store.login(*pin)) return code;

  const KeyGenParams parameters{bits, exponent};
  PrivateKeyPtr privateKey;
  PublicKeyPtr publicKey;  // freed before the private key
  const int code = keyPairGenerate(store.session(), 0, &parameters, outPtr(privateKey), outPtr(publicKey));
  if (code != 0) {
    reportFailure("cannot generate a %d-bit key pair: %s (%d)", bits, exitCodeText(code), code);
    return code;
  }

  if (writeWholeFile(*keyIdFile, privateKey->id) != exitDone) {
    // A key pair nobody can name is of no use: take it back out of the token.
    privateKeyDestroy(privateKey.get(), 1);
    publicKeyDestroy(publicKey.get());
    return exitFile;
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::generateKeyPair, argc, argv); }
