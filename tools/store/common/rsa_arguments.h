// What WexlRsaEncrypt and WexlRsaDecrypt share: the command line
// -infile FILE -outfile FILE -tokid TOKEN -tokpin PIN -inkeyidfile FILE
// (-oaep | -pkcs), every option required, and the private key that the key
// id file names.
#pragma once

#include <optional>
#include <string>

#include "include/kestrune.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/library_owners.h"

namespace wexl::store {

struct RsaArguments {
  std::string inputFile;
  std::string outputFile;
  std::string tokenId;
  std::string pin;
  std::string keyIdFile;
  unsigned long mechanism = 0;  // 1 CKM_RSA_PKCS (-pkcs) or 9 CKM_RSA_PKCS_OAEP (-oaep)
};

// Nothing when the tool goes on; else its exit code, as parseArguments
// gives it, or exitBadCommandLine for a missing option.
std::optional<int> parseRsaArguments(int argc, const char* const* argv, const Usage& usage, RsaArguments& arguments);

// The token's private key whose id is the whole content of the key id file:
// 0, the code of readWholeFile, or privateKeyFind's.
int privateKeyOfIdFile(TokenContext* context, const std::string& keyIdFile, PrivateKeyPtr& key);

}  // namespace wexl::store
