// The properties of a PKCS#7 / CMS signature, one "name=value" line each.
#pragma once

#include <openssl/pkcs7.h>

#include <string>

namespace p7properties {

// Empty when the structure is not a SignedData.
std::string describeSignedData(PKCS7* p7);

}  // namespace p7properties
