/*
 * Classifies signature bytes by how they begin, and names each form for the properties report.
 */
#include "tools/runtests/p7properties/signature_form.h"

namespace p7properties {

SignatureForm detectForm(const std::string& content) {
  // The DER test looks only at the very first byte, without skipping any whitespace.
  if (!content.empty() && static_cast<unsigned char>(content[0]) == 0x30) return SignatureForm::kDer;
  std::size_t first = content.find_first_not_of(" \t\r\n");
  // The PEM test skips spaces, tabs and line ends first. A tail shorter than ten bytes compares
  // unequal.
  if (first != std::string::npos && content.compare(first, 10, "-----BEGIN") == 0) return SignatureForm::kPem;
  return SignatureForm::kSmime;
}

const char* formName(SignatureForm form) {
  switch (form) {
    case SignatureForm::kDer: return "DER";
    case SignatureForm::kPem: return "PEM";
    default: return "SMIME";
  }
}

}  // namespace p7properties
