/*
 * Turns OpenSSL's chain verification into the tool's exit codes. checkChain builds a fresh store
 * from the given CA certificates and verifies the certificate against it, with no extra
 * intermediate certificates. On failure, exitCodeOf translates the verifier's error. Any failure
 * while setting up the store or context counts as untrusted.
 */
#include "tools/runtests/trusted/chain_check.h"

namespace trusted {

namespace {

int exitCodeOf(int error) {
  switch (error) {
    case X509_V_OK: return kTrusted;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return kExpired;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return kUnknownIssuer;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return kBadSignature;
    default: return kUntrusted;
  }
}

}  // namespace

int checkChain(X509* certificate, const std::vector<companion::X509Ptr>& authorities) {
  companion::X509StorePtr store(X509_STORE_new());
  companion::X509StoreCtxPtr context(X509_STORE_CTX_new());
  if (!store || !context) return kUntrusted;
  for (const companion::X509Ptr& authority : authorities)
    if (!X509_STORE_add_cert(store.get(), authority.get())) return kUntrusted;
  if (!X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr)) return kUntrusted;
  if (X509_verify_cert(context.get()) == 1) return kTrusted;
  int code = exitCodeOf(X509_STORE_CTX_get_error(context.get()));
  // A failed verification that still reports X509_V_OK is turned into kUntrusted, because
  // returning kTrusted (0) would read as success.
  return code == kTrusted ? kUntrusted : code;
}

}  // namespace trusted
