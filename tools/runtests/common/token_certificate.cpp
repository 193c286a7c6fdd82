/*
 * Fetches a token certificate's DER value through the store library and decodes it with d2i_X509
 * into the caller's owner.
 */
#include "tools/runtests/common/token_certificate.h"

#include "tools/store/common/library_owners.h"

namespace companion {

int tokenCertificateX509(const Certificate& certificate, X509Ptr& x509) {
  wexl::store::LibraryBuffer der;
  if (int code = certificateValue(&certificate, der.get())) return code;
  const unsigned char* p = (*der).data;
  // A value that does not decode leaves x509 null, but the function still returns KESTRUNE_OK.
  x509.reset(d2i_X509(nullptr, &p, static_cast<long>((*der).length)));
  return KESTRUNE_OK;
}

}  // namespace companion
