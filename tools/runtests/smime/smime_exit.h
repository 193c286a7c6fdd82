// Exit codes of WexlSignSmime beyond the store tools' own (0 done, 1 bad
// command line, 2 a file cannot be opened, 5 no memory, 9 no certificate
// with the key id, 15 slot count, 17 no key id) and the store library's codes.
#pragma once

namespace smime {

constexpr int kInputUnreadable = 3;      // the input is not a signature in the form given
constexpr int kVerifyFailed = 4;         // the signature (or, without -noverify, the signer's chain) does not verify
constexpr int kOutputUnwritable = 6;     // the output file cannot be written
constexpr int kSignerUnreadable = 7;     // the token's certificate is not X.509 with an RSA key
constexpr int kSignFailed = 8;           // OpenSSL could not make the signature

// The words for one of these codes; null for any other.
inline const char* exitText(int code) {
  switch (code) {
    case kInputUnreadable: return "the input is not a signature in the form given";
    case kVerifyFailed: return "the signature or the signer's chain does not verify";
    case kOutputUnwritable: return "the output file cannot be written";
    case kSignerUnreadable: return "the token's certificate is not X.509 with an RSA key";
    case kSignFailed: return "the signature could not be made";
    default: return nullptr;
  }
}

}  // namespace smime
