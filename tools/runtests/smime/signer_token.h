// The token of a certificate id file: the text from "TokenLabel=" up to
// the ":" that stands right before "KeyLabel=".
#pragma once

#include <string>
#include <string_view>

namespace smime {

// False when there is no such text, or it is empty or longer than 256 bytes.
bool signerTokenLabel(std::string_view idFile, std::string& label);

}  // namespace smime
