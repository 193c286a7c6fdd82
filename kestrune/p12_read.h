// Reading a PKCS#12 file: its private key, the certificate of that key, and
// its other certificates.
//
// The file is read as openssl reads it: with or without a MAC (a file made
// with "openssl pkcs12 -export -nomac" is read). The iteration counts it
// asks for, of its MAC and of every password-based encryption of its
// contents, are checked before any is run: above p12MaxIterations the file
// is refused as a bad file, so that a hostile file cannot keep the caller
// busy for minutes.
#pragma once

#include "common/ossl_ptr.h"
#include "kestrune/x509_util.h"

namespace kestrune {

constexpr long p12MaxIterations = 1000000;

struct P12Contents {
  zud::PkeyPtr key;
  zud::X509Ptr certificate;  // the certificate of the key, if the file has it
  X509StackPtr others;       // every other certificate
};

// KESTRUNE_OK; KESTRUNE_E_FILE_READ when the path is no regular file that
// can be read (a FIFO, device or directory included); KESTRUNE_E_P12_FORMAT
// for a file that is not PKCS#12 or asks for too many iterations;
// KESTRUNE_E_P12_PASSWORD when the password does not open it;
// KESTRUNE_E_P12_CONTENT when it holds no private key.
int p12Read(const char* path, const char* password, P12Contents& contents);

}  // namespace kestrune
