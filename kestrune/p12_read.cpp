/*
 * Reads a PKCS#12 file into a P12Contents. The whole file is read under a size cap and decoded in
 * the library's OpenSSL context. The password is chosen with the help of the MAC, then each
 * authenticated safe is unpacked and its bags are walked by BagReader. BagReader keeps the first
 * private key and re-decodes each X.509 certificate into contents.others, recursing into nested
 * safe-contents bags. Before any key derivation runs, the iteration count of the MAC, of each
 * shrouded key and of each encrypted safe is checked against p12MaxIterations. The key must then
 * be RSA or pass zud::ecCurveOfKey, and the certificate whose public key matches it is moved out
 * of others into contents.certificate.
 */
#include "kestrune/p12_read.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>

#include "common/ec_key.h"
#include "common/openssl_context.h"
#include "common/safe_file.h"
#include "include/kestrune.h"

namespace kestrune {
namespace {

// The largest PKCS#12 file read.
constexpr std::size_t p12MaxFile = std::size_t{16} << 20;

// pop_free frees every element before the stack itself, so an owning pointer to a bag or PKCS7
// stack owns its contents as well.
void bagStackFree(STACK_OF(PKCS12_SAFEBAG)* bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
void pkcs7StackFree(STACK_OF(PKCS7)* safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
using BagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), zud::OsslDeleter<STACK_OF(PKCS12_SAFEBAG), bagStackFree>>;
using SafeStackPtr = std::unique_ptr<STACK_OF(PKCS7), zud::OsslDeleter<STACK_OF(PKCS7), pkcs7StackFree>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, zud::OsslDeleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// A null count is OpenSSL's default of one iteration and is accepted. Negative values are refused,
// which also catches the -1 that ASN1_INTEGER_get returns on error. For example, 2048 passes,
// while 2000000 exceeds the cap of 1000000 and is refused.
bool countWithinCap(const ASN1_INTEGER* count) {
  if (!count) return true;  // absent: one iteration
  const long value = ASN1_INTEGER_get(count);
  return value >= 0 && value <= p12MaxIterations;
}

// Whether the iteration count of a password-based encryption (PKCS#12 or
// PKCS#5 v1 PBE, or PBES2 with PBKDF2) is within the cap. Parameters that
// do not decode are a bad file.
bool algorithmWithinCap(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  int type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&object, &type, &parameter, algorithm);
  // The parameters must be a SEQUENCE; anything else cannot hold a count and counts as a bad file.
  if (type != V_ASN1_SEQUENCE) return false;
  // The ASN1_TYPE wrapper itself is needed for unpacking, so it is taken from the algorithm rather
  // than from the get0 pointer.
  const ASN1_TYPE* sequence = algorithm->parameter;
  // Every scheme other than PBES2 is decoded as PBEPARAM (salt and iteration count), the layout of
  // the PKCS#12 and PKCS#5 v1 schemes; if that decoding fails, the result is false.
  if (OBJ_obj2nid(object) != NID_pbes2) {
    PBEPARAM* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), sequence));
    const bool within = pbe && countWithinCap(pbe->iter);
    PBEPARAM_free(pbe);
    return within;
  }
  PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), sequence));
  bool within = pbe2 != nullptr;
  // Only a PBKDF2 key function has its count read; when the key function is something else, the
  // decoded PBES2 parameters alone decide the result.
  if (within && OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2) {
    PBKDF2PARAM* kdf = static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
    within = kdf && countWithinCap(kdf->iter);
    PBKDF2PARAM_free(kdf);
  }
  PBE2PARAM_free(pbe2);
  return within;
}

// Walks a stack of safe bags for p12Read, writing into the caller's P12Contents with the password
// chosen by choosePassword (null for none). The first nonzero code stops the whole walk.
class BagReader {
 public:
  BagReader(const char* password, P12Contents& contents) : password_(password), contents_(contents) {}

  // A nested safe-contents bag calls back into this method, so one loop serves every depth.
  int read(const STACK_OF(PKCS12_SAFEBAG)* bags) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      if (int code = readBag(sk_PKCS12_SAFEBAG_value(bags, i))) return code;
    }
    return KESTRUNE_OK;
  }

 private:
  int readBag(const PKCS12_SAFEBAG* bag) {
    // Bag types without a case here are skipped with KESTRUNE_OK.
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        return takeKey(PKCS12_SAFEBAG_get0_p8inf(bag));
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        // The count is checked before decryption, so an oversized count is refused without
        // deriving any key.
        if (!algorithm || !algorithmWithinCap(algorithm)) return KESTRUNE_E_P12_FORMAT;
        P8Ptr p8(PKCS12_decrypt_skey_ex(bag, password_, passwordLength(), zud::osslLibCtx(), nullptr));
        // Any decryption failure is reported as a wrong password.
        if (!p8) return KESTRUNE_E_P12_PASSWORD;
        return takeKey(p8.get());
      }
      case NID_certBag: {
        // A certificate bag holding something other than an X.509 certificate is ignored rather
        // than refused.
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return KESTRUNE_OK;
        // Decoded again in the library's context, as the key it is matched with.
        zud::X509Ptr decoded(PKCS12_SAFEBAG_get1_cert(bag));
        // The certificate is encoded to DER and decoded into an X509 made by X509_new_ex. A failed
        // first decode, an empty encoding or a failed allocation all end as a format error.
        unsigned char* der = nullptr;
        const int length = decoded ? i2d_X509(decoded.get(), &der) : 0;
        const unsigned char* p = der;
        X509* raw = length > 0 ? X509_new_ex(zud::osslLibCtx(), nullptr) : nullptr;
        const bool read = raw && d2i_X509(&raw, &p, length);
        OPENSSL_free(der);
        if (!read) return KESTRUNE_E_P12_FORMAT;
        zud::X509Ptr certificate(raw);
        // sk_X509_push takes the pointer only on success. Ownership is therefore released only
        // after the push succeeds, so a failed push still frees the certificate.
        if (!sk_X509_push(contents_.others.get(), certificate.get())) return KESTRUNE_E_NO_MEMORY;
        certificate.release();
        return KESTRUNE_OK;
      }
      case NID_safeContentsBag:
        // Nested bags use the same password and the same contents.
        return read(PKCS12_SAFEBAG_get0_safes(bag));
      default:
        return KESTRUNE_OK;
    }
  }

  // The first private key of the file is the one taken, as openssl takes it.
  int takeKey(const PKCS8_PRIV_KEY_INFO* p8) {
    // Once a key is held, later keys are ignored without error.
    if (contents_.key) return KESTRUNE_OK;
    // A null p8, or one that will not convert, leaves the key empty and yields a format error.
    contents_.key.reset(p8 ? EVP_PKCS82PKEY_ex(p8, zud::osslLibCtx(), nullptr) : nullptr);
    return contents_.key ? KESTRUNE_OK : KESTRUNE_E_P12_FORMAT;
  }

  // -1 lets OpenSSL measure the password with strlen. A null password with length 0 means no
  // password, which OpenSSL treats differently from "".
  int passwordLength() const { return password_ ? -1 : 0; }

  const char* password_;
  P12Contents& contents_;
};

// The password as the file was made with it: an empty one may stand for
// none at all, which the MAC tells (as openssl reads it).
int choosePassword(PKCS12* p12, const char* password, const char*& chosen) {
  // The password as given is the default; only the empty-password branch may replace it with null.
  chosen = password;
  const bool mac = PKCS12_mac_present(p12) == 1;
  if (mac) {
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
    // The MAC's count is checked before any verification derives a key from it.
    if (!countWithinCap(iterations)) return KESTRUNE_E_P12_FORMAT;
  }
  // password must not be null. For an empty password, no password is tried first and "" second,
  // and the one the MAC accepts becomes the password used for the contents. Without a MAC, an
  // empty password becomes none.
  if (*password == '\0') {
    if (!mac || PKCS12_verify_mac(p12, nullptr, 0) == 1) chosen = nullptr;
    else if (PKCS12_verify_mac(p12, "", 0) != 1) return KESTRUNE_E_P12_PASSWORD;
    return KESTRUNE_OK;
  }
  // Without a MAC, any nonempty password is accepted here; a wrong one only shows later, when a
  // decryption fails with KESTRUNE_E_P12_PASSWORD.
  return !mac || PKCS12_verify_mac(p12, password, -1) == 1 ? KESTRUNE_OK : KESTRUNE_E_P12_PASSWORD;
}

}  // namespace

int p12Read(const char* path, const char* password, P12Contents& contents) {
  std::string file;
  // The cap is 16 MiB (16 << 20 bytes). A larger or unreadable file gives KESTRUNE_E_FILE_READ.
  if (!zud::safeReadWhole(path, p12MaxFile, file)) return KESTRUNE_E_FILE_READ;
  // Parsed in the library's context: old files use RC2 or 3DES, which live
  // in its "legacy" provider.
  Pkcs12Ptr p12(PKCS12_init_ex(NID_pkcs7_data, zud::osslLibCtx(), nullptr));
  if (!p12) return KESTRUNE_E_NO_MEMORY;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data());
  // Ownership is released because d2i_PKCS12 fills the given structure in place and frees it on
  // failure.
  PKCS12* raw = p12.release();
  // On failure d2i frees the structure it was given.
  if (!d2i_PKCS12(&raw, &p, static_cast<long>(file.size()))) return KESTRUNE_E_P12_FORMAT;
  // On success, raw may point to the reused structure and goes back under ownership.
  p12.reset(raw);

  const char* pass = nullptr;
  if (int code = choosePassword(p12.get(), password, pass)) return code;
  // Decoding fails when the outer content is not a data object.
  SafeStackPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return KESTRUNE_E_P12_FORMAT;
  // A fresh stack is made on every call before any bag is read, so pushes from BagReader always
  // have a stack to go to.
  contents.others.reset(sk_X509_new_null());
  if (!contents.others) return KESTRUNE_E_NO_MEMORY;
  BagReader reader(pass, contents);
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    BagStackPtr bags;
    // Safes of any other type are skipped without reading.
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(safe));
        if (!bags) return KESTRUNE_E_P12_FORMAT;
        break;
      case NID_pkcs7_encrypted:
        // The encryption algorithm's count is checked before PKCS12_unpack_p7encdata derives a
        // key.
        if (!safe->d.encrypted || !algorithmWithinCap(safe->d.encrypted->enc_data->algorithm)) {
          return KESTRUNE_E_P12_FORMAT;
        }
        // As in passwordLength: null means no password (length 0), otherwise -1 lets OpenSSL take
        // the string's own length.
        bags.reset(PKCS12_unpack_p7encdata(safe, pass, pass ? -1 : 0));
        if (!bags) return KESTRUNE_E_P12_PASSWORD;
        break;
      default:
        continue;
    }
    if (int code = reader.read(bags.get())) return code;
  }
  // The result is a content error when no key was found, or when the key is neither RSA nor one
  // that zud::ecCurveOfKey accepts.
  if (!contents.key || (!EVP_PKEY_is_a(contents.key.get(), "RSA") && !zud::ecCurveOfKey(contents.key.get()))) {
    return KESTRUNE_E_P12_CONTENT;
  }
  // The key's own certificate is the one with its public key.
  for (int i = 0; i < sk_X509_num(contents.others.get()); ++i) {
    X509* candidate = sk_X509_value(contents.others.get(), i);
    // X509_check_private_key compares the certificate's public key with the key. Only the first
    // match is taken; when nothing matches, certificate stays null and the call still succeeds.
    if (X509_check_private_key(candidate, contents.key.get()) == 1) {
      // sk_X509_delete removes the entry and hands its pointer over. The break is required because
      // the later indices shift down after the removal.
      contents.certificate.reset(sk_X509_delete(contents.others.get(), i));
      break;
    }
  }
  ERR_clear_error();  // the mismatches of the search
  return KESTRUNE_OK;
}

}  // namespace kestrune
