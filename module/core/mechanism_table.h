// The mechanisms the module offers, one row each.
//
// A row says which key type a mechanism takes, what it may be used for (the
// CKF_ flags that C_GetMechanismInfo answers), how its parameters are
// checked, the key sizes it accepts and the scheme an operation with it runs.
// C_GetMechanismList and C_GetMechanismInfo are answered from this table,
// and every C_*Init looks its mechanism up here: a new mechanism is a row.
#pragma once

#include <cstddef>
#include <vector>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"

namespace zud {

// A hash the mechanisms name: as a mechanism type (the hashAlg of PSS and
// OAEP parameters), as its MGF1 mask generation function and by its
// OpenSSL name.
struct HashInfo {
  CK_MECHANISM_TYPE mechanism;
  const char* name;
  CK_RSA_PKCS_MGF_TYPE mgf;
  const char* mgfName;
  const char* opensslName;
  std::size_t size;
};

// What an operation with a mechanism does with its data.
enum class MechScheme {
  rsaX509,     // the raw RSA operation
  rsaPkcs1,    // PKCS#1 v1.5 padding (signature block type 1, encryption type 2)
  rsaPss,      // PSS signature padding
  rsaOaep,     // OAEP encryption padding
  digest,      // a message digest
  rsaKeyGen,   // key-pair generation (C_GenerateKeyPair)
  ecdsa,       // an ECDSA signature (r || s) over a hash
  ecKeyGen,    // EC key-pair generation (C_GenerateKeyPair)
};

// A mechanism's parameters, checked and resolved by its row's checker.
struct MechParams {
  const HashInfo* hash = nullptr;  // the PSS or OAEP hash
  const HashInfo* mgf = nullptr;   // the hash of MGF1
  CK_ULONG saltLength = 0;         // PSS
  std::vector<unsigned char> label;  // OAEP
};

struct MechanismRow;
// Checks the caller's parameters and fills `params`: CKR_OK or
// CKR_MECHANISM_PARAM_INVALID.
using MechParamCheck = CK_RV (*)(const MechanismRow& row, const CK_MECHANISM& mechanism, MechParams& params);

struct MechanismRow {
  CK_MECHANISM_TYPE type;
  const char* name;
  CK_KEY_TYPE keyType;       // the key type it takes; CKK_VENDOR_DEFINED for keyless mechanisms
  CK_FLAGS functions;        // CKF_SIGN, CKF_VERIFY, CKF_ENCRYPT, CKF_DECRYPT, CKF_DIGEST, ...
  MechParamCheck checkParameters;
  CK_ULONG minKeyBits;
  CK_ULONG maxKeyBits;
  const HashInfo* hash;      // the message hash of hash-and-sign and digest mechanisms
  MechScheme scheme;
};

// The row of a mechanism type, or null when the module does not offer it.
const MechanismRow* mechFind(CK_MECHANISM_TYPE type);

// Every row, in the order C_GetMechanismList lists them.
const MechanismRow* mechTableBegin();
const MechanismRow* mechTableEnd();

// The information C_GetMechanismInfo answers for a row.
CK_MECHANISM_INFO mechInfo(const MechanismRow& row);

// The longest PSS salt a key of `keyBits` allows with a hash of `hashSize`
// bytes; negative when no salt at all fits.
long mechPssMaxSalt(CK_ULONG keyBits, std::size_t hashSize);

// The OpenSSL digest of a hash, fetched in the module's library context;
// null when it cannot be fetched.
MdPtr mechFetchDigest(const HashInfo& hash);

}  // namespace zud
