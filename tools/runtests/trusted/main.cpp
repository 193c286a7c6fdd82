// WexlCertificateIsTrusted -tokid T -tokpin P -incertidfile F -CAtokid T2:
// verifies the chain of the certificate of token T named by the key id of
// the certificate id file F against the CA certificates of token T2 (by
// their basic constraints, or self-signed), whether or not their keys are in
// T2. Exit codes: 0 trusted; 50 expired, 51 unknown issuer, 52 bad
// signature, 53 otherwise untrusted; 1 bad command line, 2 F unreadable,
// 3 the certificate is not X.509, 15 a token not in exactly one slot,
// 17 F holds no key id; else the store library's code.
#include <vector>

#include "tools/runtests/common/cert_id_file.h"
#include "tools/runtests/common/exit_codes.h"
#include "tools/runtests/common/options.h"
#include "tools/runtests/common/store_session.h"
#include "tools/runtests/trusted/chain_check.h"

using namespace companion;

namespace {

X509Ptr decodeCertificate(const Certificate& certificate, int& result) {
  LibraryBuffer der;
  result = certificateValue(&certificate, der.get());
  if (result != KESTRUNE_OK) return nullptr;
  const unsigned char* p = der.data();
  X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!x509) result = trusted::kCertificateUnreadable;
  return x509;
}

// Every CA certificate of the token.
int readAuthorities(TokenContext* context, std::vector<X509Ptr>& authorities) {
  std::unique_ptr<CertList, void (*)(CertList*)> list(certListNew(), certListFree);
  if (!list) return kNoMemory;
  if (int result = certListFillAuthorities(context, list.get()); result != KESTRUNE_OK) return result;
  for (int i = 0; i < list->count; ++i) {
    int result = KESTRUNE_OK;
    X509Ptr authority = decodeCertificate(*list->entries[i].certificate, result);
    if (result != KESTRUNE_OK) return result;
    authorities.push_back(std::move(authority));
  }
  return KESTRUNE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> tokenId, pin, idFile, caTokenId;
  const Option options[] = {{"-tokid", &tokenId, nullptr},
                            {"-tokpin", &pin, nullptr},
                            {"-incertidfile", &idFile, nullptr},
                            {"-CAtokid", &caTokenId, nullptr}};
  if (!parseOptions(argc, argv, options) || !tokenId || !pin || !idFile || !caTokenId) return kBadCommandLine;

  std::string idData, keyId;
  if (!readIdFile(*idFile, idData)) return kFileUnreadable;
  if (!idFileKeyId(idData, keyId)) return kNoKeyId;

  OpenStore store;
  if (int result = store.open(); result != KESTRUNE_OK) return result;
  OpenToken token;
  if (int result = token.open(*tokenId, &*pin); result != KESTRUNE_OK) return result;
  Certificate certificate{};
  ByteBuffer id = viewBuffer(keyId);
  if (int result = certificateFind(token.context(), &id, &certificate); result != KESTRUNE_OK) return result;
  int result = KESTRUNE_OK;
  X509Ptr x509 = decodeCertificate(certificate, result);
  if (!x509) return result;

  // The CA certificates are public objects: no login on the CA token.
  OpenToken caToken;
  if (int opened = caToken.open(*caTokenId, nullptr); opened != KESTRUNE_OK) return opened;
  std::vector<X509Ptr> authorities;
  if (int read = readAuthorities(caToken.context(), authorities); read != KESTRUNE_OK) return read;
  return trusted::checkChain(x509.get(), authorities);
}
