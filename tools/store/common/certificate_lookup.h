// The first part that WexlViewCertificate and WexlDeleteCertificate share:
// open the token, take the key id of a certificate id file and find the
// certificate with that id.
#pragma once

#include <string>

#include "include/kestrune.h"
#include "tools/store/common/store_session.h"

namespace wexl::store {

// exitDone with the certificate; else the exit code: the library's code
// when the store, token or login fails, exitSlotCount, exitFile or
// exitNoKeyId for the id file, and exitNoCertificate whatever certificateFind
// returned.
int findCertificateOfIdFile(StoreSession& store, const std::string& tokenId, const std::string& pin,
                            const std::string& certIdFile, Certificate& certificate);

}  // namespace wexl::store
