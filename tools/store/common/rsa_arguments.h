// The command line that WexlRsaEncrypt and WexlRsaDecrypt share:
// -infile FILE -outfile FILE -tokid TOKEN -tokpin PIN -inkeyidfile FILE
// (-oaep | -pkcs), every option required.
#pragma once

#include <string>

namespace wexl::store {

struct RsaArguments {
  std::string inputFile;
  std::string outputFile;
  std::string tokenId;
  std::string pin;
  std::string keyIdFile;
  unsigned long mechanism = 0;  // 1 CKM_RSA_PKCS (-pkcs) or 9 CKM_RSA_PKCS_OAEP (-oaep)
};

// exitDone, or exitBadCommandLine for a bad command line or a missing option.
int parseRsaArguments(int argc, const char* const* argv, RsaArguments& arguments);

}  // namespace wexl::store
