/*
 * Carries out RSA signing, verification, encryption, decryption and key generation, plus running
 * digests, on EVP_PKEY keys inside the module's OpenSSL library context. Each RSA operation first
 * checks lengths against rsaSize. It then gets a context from paddedContext, started with the
 * matching EVP init function and set for the RsaPadding scheme. It runs one EVP call and maps the
 * outcome to a Cryptoki code. Signing and verification first pass their padding through
 * signingPadding, which can move a raw 20-byte input onto PKCS#1 v1.5 with SHA-1; the SHA-1 owner
 * it fills must outlive the padding that points into it.
 */
#include "module/core/rsa_ops.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "common/openssl_context.h"

namespace zud {
namespace {

using SigPtr = std::unique_ptr<X509_SIG, OsslDeleter<X509_SIG, X509_SIG_free>>;

// True when the bytes are a DER DigestInfo.
bool isDigestInfo(const unsigned char* data, std::size_t length) {
  // d2i advances its own copy of the pointer, so the caller's data stays put; only whether the DER
  // parse succeeds matters, and the parsed structure is freed when sig leaves scope.
  const unsigned char* p = data;
  SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(length)));
  return sig != nullptr;
}

// OpenSSL 3.2 and later answer a bad PKCS#1 v1.5 decryption padding with
// random bytes unless told otherwise; the token reports the failure instead.
// Versions without the parameter fail on a bad padding anyway.
bool explicitRejection(EVP_PKEY_CTX* ctx) {
  static const char name[] = "rsa_pkcs1_implicit_rejection";
  const OSSL_PARAM* settable = EVP_PKEY_CTX_settable_params(ctx);
  // A provider that does not list the parameter as settable has no implicit rejection to turn off,
  // so the context is taken as it is.
  if (!settable || !OSSL_PARAM_locate_const(settable, name)) return true;
  // Zero turns implicit rejection off; a refusal from set_params makes rsaDecrypt give up with
  // CKR_FUNCTION_FAILED.
  unsigned int implicit = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(name, &implicit), OSSL_PARAM_construct_end()};
  return EVP_PKEY_CTX_set_params(ctx, params) > 0;
}

// Hands OpenSSL its own copy of an OAEP label.
bool setOaepLabel(EVP_PKEY_CTX* ctx, const std::vector<unsigned char>* label) {
  // No label, or an empty one, leaves OpenSSL's default of no label.
  if (!label || label->empty()) return true;
  void* copy = OPENSSL_memdup(label->data(), label->size());
  if (!copy) return false;
  // set0 takes ownership of the copy only when it succeeds, so the copy is freed here on failure
  // and nowhere else.
  if (EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, static_cast<int>(label->size())) <= 0) {
    OPENSSL_free(copy);
    return false;
  }
  return true;
}

// A context for an operation with `key`, started by `init` and set up for
// the padding; null when OpenSSL refuses any step.
PkeyCtxPtr paddedContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*), const RsaPadding& padding) {
  // The init function pointer chooses the operation (sign, verify, verify-recover, encrypt or
  // decrypt); a result of 0 or less from it counts as refusal.
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(osslLibCtx(), key, nullptr));
  if (!ctx || init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY_CTX* c = ctx.get();
  bool ok = true;
  switch (padding.scheme) {
    case MechScheme::rsaPkcs1:
      // PKCS#1 v1.5 takes a digest only when one is named; without it the data is padded as given.
      ok = EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) > 0 &&
           (!padding.md || EVP_PKEY_CTX_set_signature_md(c, padding.md) > 0);
      break;
    case MechScheme::rsaPss:
      // PSS needs its hash, its MGF1 hash and its salt length; the && chain stops at the first
      // refusal.
      ok = EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_signature_md(c, padding.md) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(c, padding.mgf) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(c, padding.saltLength) > 0;
      break;
    case MechScheme::rsaOaep:
      ok = EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(c, padding.md) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(c, padding.mgf) > 0 &&
           setOaepLabel(c, padding.label);
      break;
    case MechScheme::rsaX509:
      ok = EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING) > 0;
      break;
    // Any other scheme, such as ECDSA, gets no RSA context.
    default:
      ok = false;
  }
  return ok ? std::move(ctx) : nullptr;
}

// The padding of a signature or verification with its data: the raw
// mechanisms take 20 bytes that are no DigestInfo as a SHA-1 hash (the
// `sha1` owner then holds the digest). False when SHA-1 cannot be fetched.
bool signingPadding(const RsaPadding& given, const unsigned char* data, std::size_t length, RsaPadding& used,
                    MdPtr& sha1) {
  // used starts as a copy, so every early return keeps the caller's padding unchanged.
  used = given;
  const bool raw = given.scheme == MechScheme::rsaPkcs1 || given.scheme == MechScheme::rsaX509;
  // Example: with a PKCS#1 or raw scheme and no md, 20 bytes that fail to parse as DigestInfo go
  // on; 32 bytes, or 20 bytes that parse, return here.
  if (!raw || given.md || length != 20 || isDigestInfo(data, length)) return true;
  sha1.reset(EVP_MD_fetch(osslLibCtx(), "SHA1", nullptr));
  // Even a raw X.509 request becomes PKCS#1 v1.5 here, so the 20 bytes are wrapped in the SHA-1
  // DigestInfo before padding.
  used.scheme = MechScheme::rsaPkcs1;
  used.md = sha1.get();
  return sha1 != nullptr;
}

// The data lengths a signature over them allows: a hash has its digest's
// length, PKCS#1 v1.5 data at most rsaSize - 11 bytes, raw data at most
// rsaSize.
bool signedLengthFits(const RsaPadding& padding, std::size_t length, std::size_t size) {
  // Example: with SHA-256 as md only 32 bytes fit; for a 2048-bit key without md, PKCS#1 v1.5
  // allows up to 245 bytes and raw up to 256.
  if (padding.md) return length == static_cast<std::size_t>(EVP_MD_get_size(padding.md));
  // A key under 11 bytes, or a size of 0 from rsaSize, leaves no room for PKCS#1 v1.5 data.
  if (padding.scheme == MechScheme::rsaPkcs1) return size >= 11 && length <= size - 11;
  return length <= size;
}

}  // namespace

std::size_t rsaSize(const EVP_PKEY* key) {
  int size = EVP_PKEY_get_size(key);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

CK_RV rsaSign(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* data, std::size_t dataLength,
              unsigned char* signature, std::size_t* signatureLength) {
  RsaPadding used;
  MdPtr sha1;
  if (!signingPadding(padding, data, dataLength, used, sha1)) return CKR_FUNCTION_FAILED;
  const std::size_t size = rsaSize(key);
  if (!signedLengthFits(used, dataLength, size)) return CKR_DATA_LEN_RANGE;
  PkeyCtxPtr ctx = paddedContext(key, EVP_PKEY_sign_init, used);
  // length goes in as the room in signature and comes out as the bytes written; zero bytes written
  // counts as failure.
  std::size_t length = size;
  if (!ctx || EVP_PKEY_sign(ctx.get(), signature, &length, data, dataLength) <= 0 || length == 0) {
    return CKR_FUNCTION_FAILED;
  }
  *signatureLength = length;
  return CKR_OK;
}

CK_RV rsaVerify(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* data, std::size_t dataLength,
                const unsigned char* signature, std::size_t signatureLength) {
  RsaPadding used;
  MdPtr sha1;
  if (!signingPadding(padding, data, dataLength, used, sha1)) return CKR_FUNCTION_FAILED;
  const std::size_t size = rsaSize(key);
  if (!signedLengthFits(used, dataLength, size)) return CKR_DATA_LEN_RANGE;
  if (signatureLength != size) return CKR_SIGNATURE_LEN_RANGE;
  if (used.scheme == MechScheme::rsaX509) {
    // The raw value, compared as a number: the data with zeros in front.
    PkeyCtxPtr ctx = paddedContext(key, EVP_PKEY_verify_recover_init, used);
    // Example: 3 bytes of data with a 256-byte key expect 253 zero bytes followed by those 3, and
    // all 256 recovered bytes must match.
    std::vector<unsigned char> recovered(size), expected(size - dataLength, 0);
    expected.insert(expected.end(), data, data + dataLength);
    std::size_t length = size;
    if (!ctx) return CKR_FUNCTION_FAILED;
    const bool same = EVP_PKEY_verify_recover(ctx.get(), recovered.data(), &length, signature, signatureLength) > 0 &&
                      length == size && recovered == expected;
    return same ? CKR_OK : CKR_SIGNATURE_INVALID;
  }
  PkeyCtxPtr ctx = paddedContext(key, EVP_PKEY_verify_init, used);
  if (!ctx) return CKR_FUNCTION_FAILED;
  return EVP_PKEY_verify(ctx.get(), signature, signatureLength, data, dataLength) == 1 ? CKR_OK
                                                                                      : CKR_SIGNATURE_INVALID;
}

CK_RV rsaEncrypt(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* plain, std::size_t plainLength,
                 unsigned char* encrypted, std::size_t* encryptedLength) {
  const std::size_t size = rsaSize(key);
  std::size_t room = size;
  if (padding.scheme == MechScheme::rsaPkcs1) room = size >= 11 ? size - 11 : 0;
  if (padding.scheme == MechScheme::rsaOaep) {
    // Example: OAEP with SHA-256 on a 2048-bit key leaves 256 - 2 * 32 - 2 = 190 bytes.
    const std::size_t overhead = 2 * static_cast<std::size_t>(EVP_MD_get_size(padding.md)) + 2;
    room = size >= overhead ? size - overhead : 0;
  }
  if (plainLength > room) return CKR_DATA_LEN_RANGE;
  std::vector<unsigned char> block;
  if (padding.scheme == MechScheme::rsaX509) {
    // Without padding OpenSSL takes exactly rsaSize bytes, so shorter data is widened with leading
    // zeros, which keeps its numeric value.
    block.assign(size - plainLength, 0);
    block.insert(block.end(), plain, plain + plainLength);
    plain = block.data();
    plainLength = size;
  }
  PkeyCtxPtr ctx = paddedContext(key, EVP_PKEY_encrypt_init, padding);
  if (!ctx) return CKR_FUNCTION_FAILED;
  std::size_t length = size;
  if (EVP_PKEY_encrypt(ctx.get(), encrypted, &length, plain, plainLength) <= 0) {
    // For the raw scheme a refusal is reported as a value not below the modulus.
    return padding.scheme == MechScheme::rsaX509 ? CKR_DATA_INVALID : CKR_FUNCTION_FAILED;
  }
  *encryptedLength = length;
  return CKR_OK;
}

CK_RV rsaDecrypt(EVP_PKEY* key, const RsaPadding& padding, const unsigned char* encrypted, std::size_t encryptedLength,
                 unsigned char* plain, std::size_t* plainLength) {
  const std::size_t size = rsaSize(key);
  if (encryptedLength != size) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  PkeyCtxPtr ctx = paddedContext(key, EVP_PKEY_decrypt_init, padding);
  // Only PKCS#1 v1.5 decryption has implicit rejection to switch off; OAEP and raw decryption use
  // the context as set up.
  if (!ctx || (padding.scheme == MechScheme::rsaPkcs1 && !explicitRejection(ctx.get()))) return CKR_FUNCTION_FAILED;
  std::size_t length = size;
  if (EVP_PKEY_decrypt(ctx.get(), plain, &length, encrypted, encryptedLength) <= 0) {
    return CKR_ENCRYPTED_DATA_INVALID;
  }
  *plainLength = length;
  return CKR_OK;
}

PkeyPtr rsaGenerate(unsigned bits) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(osslLibCtx(), "RSA", nullptr));
  BignumPtr exponent(BN_new());
  EVP_PKEY* key = nullptr;
  // RSA_F4 is 65537; the first failing step ends the chain, and the context and exponent are freed
  // by their owners.
  if (!ctx || !exponent || !BN_set_word(exponent.get(), RSA_F4) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &key) <= 0) {
    return nullptr;
  }
  // Ownership of the generated key moves into the PkeyPtr only after generation has succeeded.
  return PkeyPtr(key);
}

MdCtxPtr digestStart(const EVP_MD* md) {
  MdCtxPtr digest(EVP_MD_CTX_new());
  // A null md yields null even after a digest context was allocated; that context is freed when
  // digest leaves scope.
  if (!digest || !md || EVP_DigestInit_ex(digest.get(), md, nullptr) != 1) return nullptr;
  return digest;
}

bool digestAdd(EVP_MD_CTX* digest, const void* data, std::size_t length) {
  return digest && EVP_DigestUpdate(digest, data, length) == 1;
}

bool digestFinish(EVP_MD_CTX* digest, unsigned char* out, std::size_t* length) {
  unsigned int written = 0;
  // *length is written only after a successful finish.
  if (!digest || EVP_DigestFinal_ex(digest, out, &written) != 1) return false;
  *length = written;
  return true;
}

}  // namespace zud
