/*
 * Pulls the token label out of the text of a certificate id file.
 */
#include "tools/runtests/smime/signer_token.h"

#include "tools/store/common/id_files.h"

namespace smime {

bool signerTokenLabel(std::string_view idFile, std::string& label) {
  const std::string_view key = "TokenLabel=";
  std::size_t start = idFile.find(key);
  if (start == std::string_view::npos) return false;
  start += key.size();
  std::size_t end = idFile.find(":KeyLabel=", start);
  // Only the first "TokenLabel=" is used. For example, "TokenLabel=T1:KeyLabel=K" gives "T1".
  if (end == std::string_view::npos || end == start || end - start > wexl::store::idValueCapacity) return false;
  label = idFile.substr(start, end - start);
  return true;
}

}  // namespace smime
