// A zudP11 token holding one RSA key pair, and a logged-in session on it,
// for the signing benchmarks.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "common/ossl_ptr.h"
#include "include/cryptoki.h"

namespace zudbench {

constexpr const char* signerPin = "1234";

// Writes a token holding the pair of `key` into `directory`; the result is
// its line for zudP11.cfg.
std::string writeSignerToken(const std::string& directory, const std::string& id, EVP_PKEY* key);

// Makes a token in `home` holding a fresh pair of `bits` (kept in `key`),
// initialises the module with ZUDP11PATH = `home` and logs the token's slot
// (`slot`) in once for every session: false when a step fails.
bool startSignerToken(const std::string& home, unsigned bits, zud::PkeyPtr& key, CK_SLOT_ID& slot);

struct Signer {
  CK_FUNCTION_LIST_PTR p11 = nullptr;
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  CK_OBJECT_HANDLE publicKey = 0;
};

// Opens a session on `slot` of an initialised module, logs in (a slot that
// is logged in already is fine) and finds the pair. False when any step fails.
bool openSigner(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, Signer& signer);

// C_SignInit and C_Sign of `data` with CKM_RSA_PKCS into `signature`, whose
// room `signatureLength` gives and then receives the signature's length:
// false when either call fails.
bool signOnce(const Signer& signer, const unsigned char* data, CK_ULONG length, unsigned char* signature,
              CK_ULONG& signatureLength);

}  // namespace zudbench
