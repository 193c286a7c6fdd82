// WexlCertificateIsTrusted -tokid T -tokpin P -incertidfile F -CAtokid T2:
// verifies the chain of the certificate of token T named by the key id of the
// certificate id file F against the CA certificates of token T2 (by their
// basic constraints, or self-signed), whether or not their keys are in T2.
// Silent on standard output (a failure says why on standard error). Exit
// codes: 0 trusted; 50 expired, 51 unknown issuer, 52 bad signature, 53
// otherwise untrusted; 1 bad command line, 2 F unreadable, 3 a certificate is
// not X.509, 9 no certificate with the key id, 15 a token not in exactly one
// slot, 17 F holds no key id; else the store library's code.
#include <vector>

#include "tools/runtests/common/token_certificate.h"
#include "tools/runtests/trusted/chain_check.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/certificate_lookup.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/tool_main.h"

namespace {

using namespace wexl::store;
using companion::X509Ptr;

X509Ptr decodeCertificate(const Certificate& certificate, int& code) {
  X509Ptr x509;
  code = companion::tokenCertificateX509(certificate, x509);
  if (code == exitDone && !x509) {
    code = trusted::kCertificateUnreadable;
    reportFailure("a certificate of the token is not DER X.509");
  }
  return x509;
}

// Every CA certificate of the token.
int readAuthorities(TokenContext* context, std::vector<X509Ptr>& authorities) {
  CertListPtr list(certListNew());
  if (!list) return exitNoMemory;
  if (int code = certListFillAuthorities(context, list.get())) return code;
  for (int i = 0; i < list->count; ++i) {
    int code = exitDone;
    authorities.push_back(decodeCertificate(*list->entries[i].certificate, code));
    if (code != exitDone) return code;
  }
  return exitDone;
}

const char* verdictText(int verdict) {
  switch (verdict) {
    case trusted::kExpired: return "a certificate of the chain has expired or is not yet valid";
    case trusted::kUnknownIssuer: return "no trusted CA issued the chain";
    case trusted::kBadSignature: return "a signature of the chain does not verify";
    default: return "the verifier refused the chain";
  }
}

int certificateIsTrusted(int argc, const char* const* argv) {
  OptionValue tokenId, pin, certIdFile, caTokenId;
  if (auto done = parseArguments(
          argc, argv,
          {"WexlCertificateIsTrusted", "Checks a token certificate's chain against another token's CA certificates."},
          {valueOption("-tokid", tokenId, "TOKEN", "label of the certificate's token"), tokenPinOption(pin),
           valueOption("-incertidfile", certIdFile, "FILE", "certificate id file naming the certificate"),
           valueOption("-CAtokid", caTokenId, "TOKEN", "label of the token with the CA certificates")}))
    return *done;
  if (int code = checkRequired({{tokenId.has_value(), "-tokid"},
                                {pin.has_value(), "-tokpin"},
                                {certIdFile.has_value(), "-incertidfile"},
                                {caTokenId.has_value(), "-CAtokid"}},
                               Messages::silent()))
    return code;

  StoreSession store;
  Certificate certificate{};
  if (int code = findCertificateOfIdFile(store, *tokenId, *pin, *certIdFile, certificate)) return code;
  int code = exitDone;
  X509Ptr x509 = decodeCertificate(certificate, code);
  if (!x509) return code;

  // A second context on the open store; CA certificates are public objects,
  // so the CA token needs no login.
  StoreSession caToken;
  if (int opened = caToken.openToken(*caTokenId)) return opened;
  if (caToken.slotCount() != 1) {
    reportFailure("token \"%s\" is in %d slots, not in one", caTokenId->c_str(), caToken.slotCount());
    return exitSlotCount;
  }
  std::vector<X509Ptr> authorities;
  if (int read = readAuthorities(caToken.context(), authorities)) return read;
  const int verdict = trusted::checkChain(x509.get(), authorities);
  if (verdict != trusted::kTrusted) reportFailure("the certificate is not trusted: %s", verdictText(verdict));
  return verdict;
}

}  // namespace

int main(int argc, char** argv) { return wexl::store::runTool(certificateIsTrusted, argc, argv); }
