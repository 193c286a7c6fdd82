// The private keys of a token as its files list them.
//
// A token with "private.key.index" lists its private keys there. A token
// without one (the older layout of the store) keeps each key beside the
// certificate issued for it: a certificate of "index" whose mnemonic also
// names a ".key" file stands for a private and a public key object.
#pragma once

#include <vector>

#include "module/store/object_record.h"

namespace zud {

// Appends the entries of the index `name` of the token in `directory`; a
// missing index lists none. 0, or HXB_E_LOADING_INDEX when it cannot be read.
int tokReadIndex(const char* directory, const char* name, std::vector<ObjectRecord>& records);

// True when the ".key" file of the certificate's mnemonic exists.
bool tokCertificateHasKey(const ObjectRecord& certificate);

// The key records that certificates with a ".key" file stand for, of
// `type` (private or public key), in the certificates' order.
std::vector<ObjectRecord> tokDerivedKeys(const std::vector<ObjectRecord>& certificates, std::int32_t type);

// The private keys of the token in `directory` (ending with "/"): the
// entries of "private.key.index", or the keys derived from the certificates
// when there is no such index, then those of "ec.private.key.index". 0, or HXB_E_LOADING_INDEX when an index
// cannot be read.
int tokPrivateKeysOnDisk(const char* directory, std::vector<ObjectRecord>& keys);

}  // namespace zud
