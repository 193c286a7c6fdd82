/*
 * Writes the tools' failure and note lines on standard error, each prefixed with the program name,
 * and names exit codes in words. The name and a reported flag are file-wide state. setProgramName
 * must run before the first line, or lines carry "tool". reportFailure writes only the first
 * failure of the run, so later calls that report again stay silent. failureReported tells a caller
 * whether that line was already written.
 */
#include "tools/store/common/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "include/kestrune.h"
#include "tools/store/common/exit_codes.h"

namespace wexl::store {
namespace {

const char* programName = "tool";
bool reported = false;

void writeLine(const char* format, va_list arguments) {
  std::fprintf(stderr, "%s: ", programName);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void setProgramName(const char* argv0) {
  // A null or empty argv[0] keeps the default name.
  if (!argv0 || !*argv0) return;
  const char* slash = std::strrchr(argv0, '/');
  // Only the part after the last slash is kept: "/usr/bin/WexlCertificateIsTrusted" gives
  // "WexlCertificateIsTrusted". The pointer points into argv0, which must outlive its use.
  programName = slash ? slash + 1 : argv0;
}

void reportFailure(const char* format, ...) {
  // Later calls return without writing, even when they describe a different failure.
  if (reported) return;
  reported = true;
  va_list arguments;
  va_start(arguments, format);
  writeLine(format, arguments);
  va_end(arguments);
}

// Notes are written on every call and do not set the reported flag, so a note never hides a later
// failure.
void reportNote(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writeLine(format, arguments);
  va_end(arguments);
}

bool failureReported() { return reported; }

// The tools' own codes and the library's KESTRUNE_E_* codes share one switch, which compiles only
// while the two sets never overlap. Any unlisted code gives "failed".
const char* exitCodeText(int code) {
  switch (code) {
    case exitBadCommandLine: return "bad command line";
    case exitFile: return "a file could not be opened, read, created or written whole";
    case exitNoMemory: return "out of memory";
    case exitNoCertificate: return "no certificate with that key id";
    case exitTokenNotUsable: return "the token cannot be used";
    case exitSlotCount: return "the token is not in exactly one slot, or lacks the mechanism";
    case exitNoKeyId: return "the certificate id file holds no usable key id";
    case KESTRUNE_E_MODULE_LOAD: return "the Cryptoki module cannot be loaded";
    case KESTRUNE_E_MODULE_INIT: return "the Cryptoki module cannot be initialised";
    case KESTRUNE_E_NOT_OPEN: return "the store is not open";
    case KESTRUNE_E_ARGUMENTS: return "an argument is missing or out of range";
    case KESTRUNE_E_TOKEN_NOT_FOUND: return "no token with that label";
    case KESTRUNE_E_SESSION: return "no session could be opened on the token";
    case KESTRUNE_E_PIN_INCORRECT: return "the token refused the PIN";
    case KESTRUNE_E_PIN_LOCKED: return "the token's PIN is locked";
    case KESTRUNE_E_P12_PASSWORD: return "wrong password for the PKCS#12 file";
    case KESTRUNE_E_P12_FORMAT: return "the file is not a PKCS#12 file";
    case KESTRUNE_E_P12_CONTENT: return "the PKCS#12 file holds no RSA private key";
    case KESTRUNE_E_KEY_NOT_FOUND: return "no key with that id";
    case KESTRUNE_E_CERT_NOT_FOUND: return "no certificate with that id";
    case KESTRUNE_E_NOT_EXTRACTABLE: return "the token will not give out the key";
    case KESTRUNE_E_BUFFER_TOO_SMALL: return "a result does not fit its buffer";
    case KESTRUNE_E_NO_MEMORY: return "out of memory";
    case KESTRUNE_E_MODULE_FAILURE: return "the Cryptoki module reported a failure";
    case KESTRUNE_E_FILE_READ: return "an input file cannot be opened or read";
    case KESTRUNE_E_FILE_WRITE: return "an output file cannot be written whole";
    case KESTRUNE_E_DECRYPT: return "the encrypted data is not valid for the key";
    case KESTRUNE_E_ENCRYPT: return "the data cannot be encrypted (too long for the key)";
    case KESTRUNE_E_MECHANISM: return "the token does not offer the mechanism";
    case KESTRUNE_E_KEY_PARAMETERS: return "key size or public exponent refused";
    case KESTRUNE_E_CERT_INVALID: return "not an X.509 certificate with an RSA key";
    case KESTRUNE_E_READ_ONLY: return "the token is write-protected";
    case KESTRUNE_E_NOT_LOGGED_IN: return "the operation needs a login first";
    case KESTRUNE_E_CRYPTO: return "a cryptographic operation failed";
    default: return "failed";
  }
}

}  // namespace wexl::store
