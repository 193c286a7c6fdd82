#include "tools/runtests/smime/sign.h"

#include <openssl/crypto.h>

#include "tools/runtests/common/cert_id_file.h"
#include "tools/runtests/common/exit_codes.h"
#include "tools/runtests/common/file_bytes.h"
#include "tools/runtests/common/store_session.h"
#include "tools/runtests/smime/cms_io.h"
#include "tools/runtests/smime/smime_exit.h"
#include "tools/runtests/smime/token_key.h"

namespace smime {

namespace {

using namespace companion;

// The content may be large; the signature is made in memory before a byte is written.
constexpr std::size_t kMaxContent = 64u << 20;

struct KeyOwner {
  KeyObject* key = nullptr;
  ~KeyOwner() { privateKeyFree(key); }
};

int signerCertificate(TokenContext* context, const ByteBuffer& id, X509Ptr& x509) {
  Certificate certificate{};
  if (int result = certificateFind(context, &id, &certificate); result != KESTRUNE_OK) return result;
  LibraryBuffer der;
  if (int result = certificateValue(&certificate, der.get()); result != KESTRUNE_OK) return result;
  const unsigned char* p = der.data();
  x509.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  return x509 ? KESTRUNE_OK : kSignerUnreadable;
}

int makeSignature(const SmimeOptions& o, X509* signer, EVP_PKEY* key, const std::string& content, std::string& out) {
  // A partial, streaming structure: the signer is added with SHA-256, and
  // the signature is made when the content passes through the writer.
  int flags = CMS_PARTIAL | CMS_STREAM | (o.noDetach ? 0 : CMS_DETACHED) | (o.binary ? CMS_BINARY : 0);
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms || !CMS_add1_signer(cms.get(), signer, key, EVP_sha256(), flags)) return kSignFailed;
  if (!writeCms(cms.get(), o.outForm, content, flags, out)) return kSignFailed;
  return kDone;
}

}  // namespace

int signContent(const SmimeOptions& o) {
  std::string idData, keyId, tokenLabel, content;
  if (!readIdFile(*o.signer, idData)) return kFileUnreadable;
  if (!idFileKeyId(idData, keyId) || !idFileTokenLabel(idData, tokenLabel)) return kNoKeyId;
  if (!readFileBytes(*o.in, content, kMaxContent)) return kFileUnreadable;

  OpenStore store;
  if (int result = store.open(*o.engine == "zudVP11" ? "" : *o.engine); result != KESTRUNE_OK) return result;
  OpenToken token;
  if (int result = token.open(tokenLabel, &*o.passIn); result != KESTRUNE_OK) return result;
  ByteBuffer id = viewBuffer(keyId);
  X509Ptr signer;
  if (int result = signerCertificate(token.context(), id, signer); result != KESTRUNE_OK) return result;
  KeyOwner key;
  if (int result = privateKeyFind(token.context(), &id, &key.key); result != KESTRUNE_OK) return result;
  TokenKey tokenKey(signer.get(), key.key);
  if (!tokenKey.pkey()) return kSignerUnreadable;

  std::string signature;
  if (int result = makeSignature(o, signer.get(), tokenKey.pkey(), content, signature); result != kDone) return result;
  return writeFileBytes(*o.out, signature) ? kDone : kOutputUnwritable;
}

}  // namespace smime
