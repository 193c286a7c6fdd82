/*
 * Reads the command line shared by the RSA encrypt and decrypt tools, then finds the private key
 * that the key id file names. RsaArguments is filled only when parsing finishes and every option
 * is present, so a caller reads it only after nullopt. privateKeyOfIdFile needs an opened token
 * context and reports its own failure line.
 */
#include "tools/store/common/rsa_arguments.h"

#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/id_files.h"

namespace wexl::store {

std::optional<int> parseRsaArguments(int argc, const char* const* argv, const Usage& usage, RsaArguments& arguments) {
  OptionValue inputFile, outputFile, tokenId, pin, keyIdFile;
  int mechanism = 0;
  // A value here means the tool stops: parseArguments has already handled the command line, so its
  // code is passed on unchanged.
  if (auto done = parseArguments(
          argc, argv, usage,
          {valueOption("-infile", inputFile, "FILE", "the file to read"),
           valueOption("-outfile", outputFile, "FILE", "the file to write"), tokenIdOption(tokenId),
           tokenPinOption(pin), valueOption("-inkeyidfile", keyIdFile, "FILE", "key id file naming the private key"),
           flagOption("-oaep", mechanism, 9, "RSA OAEP padding"),
           flagOption("-pkcs", mechanism, 1, "RSA PKCS#1 v1.5 padding")})) {
    return done;
  }
  // mechanism stays 0 unless -oaep or -pkcs set it, so 0 means neither was given.
  if (int code = checkRequired({{inputFile.has_value(), "-infile"},
                                {outputFile.has_value(), "-outfile"},
                                {tokenId.has_value(), "-tokid"},
                                {pin.has_value(), "-tokpin"},
                                {keyIdFile.has_value(), "-inkeyidfile"},
                                {mechanism != 0, "one of -oaep and -pkcs"}},
                               Messages::silent())) {
    return code;
  }
  // Every OptionValue holds a value here because checkRequired passed.
  arguments = {*inputFile, *outputFile, *tokenId, *pin, *keyIdFile, static_cast<unsigned long>(mechanism)};
  return std::nullopt;
}

int privateKeyOfIdFile(TokenContext* context, const std::string& keyIdFile, PrivateKeyPtr& key) {
  SecretBytes keyId;
  if (int code = readWholeFile(keyIdFile, keyId)) {
    reportFailure("cannot read the key id file %s (missing, empty or over %zu bytes)", keyIdFile.c_str(),
                  wholeFileLimit);
    return code;
  }
  const ByteBuffer id = bufferOf(keyId);
  // outPtr hands key whatever the call stored once this statement ends, so the caller frees it
  // even after a failure.
  const int code = privateKeyFind(context, &id, outPtr(key));
  // Reported here, so runTool adds no second line for this code.
  if (code) reportFailure("no private key with the id of %s: %s (%d)", keyIdFile.c_str(), exitCodeText(code), code);
  return code;
}

}  // namespace wexl::store
