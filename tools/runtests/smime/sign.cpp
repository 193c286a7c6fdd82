/*
 * Signs a file with a token's private key. It reads TokenLabel and KeyId from the certificate id
 * file, finds the signer's certificate on the token, finds the private key by that key id, and
 * wraps the pair as an EVP_PKEY through TokenKey. A streaming CMS structure is then built and
 * written, and each step returns its own exit code at the first failure. The output file is
 * touched only once the signature is complete.
 */
#include "tools/runtests/smime/sign.h"

#include "tools/runtests/common/file_bytes.h"
#include "tools/runtests/common/token_certificate.h"
#include "tools/runtests/smime/cms_io.h"
#include "tools/runtests/smime/smime_exit.h"
#include "tools/runtests/smime/token_key.h"
#include "tools/store/common/certificate_lookup.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/id_files.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/output_file.h"

namespace smime {

namespace {

using namespace wexl::store;
using companion::CmsPtr;
using companion::X509Ptr;

// -engine zudVP11 is the store library's default module; any other value
// is the path of the Cryptoki module to open instead.
std::string modulePathOf(const std::string& engine) { return engine == "zudVP11" ? std::string() : engine; }

int makeSignature(const SmimeOptions& o, X509* signer, EVP_PKEY* key, const std::string& content, std::string& out) {
  // A partial, streaming structure: the signer is added with SHA-256, and
  // the signature is made when the content passes through the writer.
  int flags = CMS_PARTIAL | CMS_STREAM | (o.noDetach ? 0 : CMS_DETACHED) | (o.binary ? CMS_BINARY : 0);
  // With no signer and CMS_PARTIAL, CMS_sign returns an empty structure for the signer to be added
  // to.
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms || !CMS_add1_signer(cms.get(), signer, key, EVP_sha256(), flags)) return kSignFailed;
  if (!writeCms(cms.get(), o.outForm, content, flags, out)) return kSignFailed;
  return exitDone;
}

}  // namespace

int signContent(const SmimeOptions& o) {
  std::string idData, keyId, tokenLabel, content;
  if (int code = readIdFile(*o.signer, idData)) return code;
  // Both values are required; if either is missing the result is exitNoKeyId.
  if (!getIdFileValue(idData, "TokenLabel", tokenLabel) || !getIdFileValue(idData, "KeyId", keyId)) {
    return exitNoKeyId;
  }
  if (!companion::readFileBytes(*o.in, content)) return exitFile;

  // "zudVP11" maps to an empty module path; any other -engine value is used as the path itself.
  StoreSession store(modulePathOf(*o.engine));
  Certificate certificate{};
  if (int code = findCertificateOfIdFile(store, tokenLabel, *o.passIn, *o.signer, certificate)) return code;
  X509Ptr signer;
  if (int code = companion::tokenCertificateX509(certificate, signer)) return code;
  if (!signer) return kSignerUnreadable;
  const ByteBuffer id = bufferOf(keyId);
  KeyObject* found = nullptr;
  int code = privateKeyFind(store.context(), &id, &found);
  // The key is owned before code is checked, so a key that was found is released even on failure.
  PrivateKeyPtr key(found);
  if (code) return code;
  TokenKey tokenKey(signer.get(), key.get());
  // A null EVP_PKEY from TokenKey is reported as kSignerUnreadable.
  if (!tokenKey.pkey()) return kSignerUnreadable;

  std::string signature;
  if (int made = makeSignature(o, signer.get(), tokenKey.pkey(), content, signature)) return made;
  // Any failure to write the output collapses to kOutputUnwritable.
  return writeOutputFile(*o.out, signature, publicOutputMode) == exitDone ? exitDone : kOutputUnwritable;
}

}  // namespace smime
