// An OpenSSL key whose private operation runs in the token: the public
// half comes from the signer's certificate, and signing a digest sends its
// DigestInfo to the store library (CKM_RSA_PKCS in the token).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "include/kestrune.h"
#include "tools/runtests/common/ossl_owners.h"

namespace smime {

class TokenKey {
 public:
  // key stays the caller's and must outlive the TokenKey.
  TokenKey(X509* certificate, KeyObject* key);
  ~TokenKey();
  TokenKey(const TokenKey&) = delete;
  TokenKey& operator=(const TokenKey&) = delete;

  // The key for CMS signing; null when it could not be made.
  EVP_PKEY* pkey() const { return pkey_.get(); }

 private:
  struct MethodHolder;
  std::unique_ptr<MethodHolder> method_;  // outlives pkey_, which refers to it
  companion::PkeyPtr pkey_;
};

}  // namespace smime
