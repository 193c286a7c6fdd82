#include "tools/store/common/rsa_arguments.h"

#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"

namespace wexl::store {

int parseRsaArguments(int argc, const char* const* argv, RsaArguments& arguments) {
  OptionValue inputFile, outputFile, tokenId, pin, keyIdFile;
  int mechanism = 0;
  if (!parseArguments(argc, argv,
                      {valueOption("-infile", inputFile), valueOption("-outfile", outputFile),
                       valueOption("-tokid", tokenId), valueOption("-tokpin", pin),
                       valueOption("-inkeyidfile", keyIdFile), flagOption("-oaep", mechanism, 9),
                       flagOption("-pkcs", mechanism, 1)})) {
    return exitBadCommandLine;
  }
  if (int code = checkRequired({{inputFile.has_value()},
                                {outputFile.has_value()},
                                {tokenId.has_value()},
                                {pin.has_value()},
                                {keyIdFile.has_value()},
                                {mechanism != 0}},
                               Messages::silent())) {
    return code;
  }
  arguments = {*inputFile, *outputFile, *tokenId, *pin, *keyIdFile, static_cast<unsigned long>(mechanism)};
  return exitDone;
}

int privateKeyOfIdFile(TokenContext* context, const std::string& keyIdFile, PrivateKeyPtr& key) {
  SecretBytes keyId;
  if (int code = readWholeFile(keyIdFile, keyId)) return code;
  const ByteBuffer id = bufferOf(keyId);
  return privateKeyFind(context, &id, outPtr(key));
}

}  // namespace wexl::store
