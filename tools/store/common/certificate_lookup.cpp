/*
 * Opens and logs in to the token, reads the key id from a certificate id file, and looks up the
 * certificate with that id. Each step's failure code ends it at once, and any non-zero result of
 * certificateFind becomes exitNoCertificate.
 */
#include "tools/store/common/certificate_lookup.h"

#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"

namespace wexl::store {

int findCertificateOfIdFile(StoreSession& store, const std::string& tokenId, const std::string& pin,
                            const std::string& certIdFile, Certificate& certificate) {
  const Messages messages = Messages::silent();
  if (int code = openTokenAndLogin(store, tokenId, pin, messages)) return code;
  std::string keyId;
  if (int code = readKeyIdOfCertIdFile(certIdFile, keyId, messages)) return code;
  const ByteBuffer id = bufferOf(keyId);
  return certificateFind(store.context(), &id, &certificate) == 0 ? exitDone : exitNoCertificate;
}

}  // namespace wexl::store
