// The three forms a signature file comes in, and how to tell them apart.
#pragma once

#include <string>

namespace p7properties {

enum class SignatureForm { kDer, kPem, kSmime };

// DER starts with a SEQUENCE tag, PEM with its "-----BEGIN" line (blank
// lines and spaces before either are allowed); anything else is taken as
// an S/MIME message.
SignatureForm detectForm(const std::string& content);

const char* formName(SignatureForm form);

}  // namespace p7properties
