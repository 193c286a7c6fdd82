// The names of the run's files in the data directory.
#pragma once

namespace runtests {

constexpr const char* kLogFile = "runtests.log";
constexpr const char* kTokenList = "tokenlist";
// Imported first by importData, before kUserP12, with the password that follows.
constexpr const char* kCaP12 = "rulo_ca_2.26082002.p12";
constexpr const char* kCaP12Password = "tembar";
constexpr const char* kUserP12 = "0032-1024.p12";
constexpr const char* kUserP12Password = "belvimo";
// Named as -outkeyidfile for both PKCS#12 imports.
constexpr const char* kKeyIdFile = "keyidfile";
constexpr const char* kCaCertificate = "cacert22072002.der";
// Written by WexlGetKeyIdListTok before each certificate step; each line's FILEPATH field names a
// certificate list.
constexpr const char* kKeyIdList = "keyidlist";
// Created anew with mode 0600 for each certificate line before a step's tools run.
constexpr const char* kCertIdFile = "certidfile";
constexpr const char* kViewFile = "view.txt";
// WexlExportP12 writes it with the token PIN as its password.
constexpr const char* kExportedP12 = "exported.p12";
constexpr const char* kContentToSign = "data";
constexpr const char* kSignature = "data.p7";
constexpr const char* kSignatureProperties = "data.p7.properties";
constexpr const char* kContentOut = "content";

}  // namespace runtests
