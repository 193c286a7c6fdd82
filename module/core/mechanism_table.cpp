/*
 * Holds the module's fixed table of mechanisms and the five hashes they name, and answers lookups
 * into both. A C_*Init finds a row with mechFind, then calls the row's checkParameters. That
 * checker turns the caller's CK_MECHANISM parameter block into a MechParams holding resolved
 * HashInfo pointers, a PSS salt length or an OAEP label. mechInfo and the begin/end pair expose
 * the rows for the mechanism list and info queries. mechPssMaxSalt and mechFetchDigest serve an
 * operation once its key and hash are known. Rows and hashes are constant and are shared by
 * pointer.
 */
#include "module/core/mechanism_table.h"

#include <iterator>

#include "common/openssl_context.h"

namespace zud {
namespace {

// The last field is the digest length in bytes, the hashSize that mechPssMaxSalt takes, e.g. 32
// for SHA-256.
const HashInfo sha1{CKM_SHA_1, "CKM_SHA_1", CKG_MGF1_SHA1, "CKG_MGF1_SHA1", "SHA1", 20};
const HashInfo sha224{CKM_SHA224, "CKM_SHA224", CKG_MGF1_SHA224, "CKG_MGF1_SHA224", "SHA224", 28};
const HashInfo sha256{CKM_SHA256, "CKM_SHA256", CKG_MGF1_SHA256, "CKG_MGF1_SHA256", "SHA256", 32};
const HashInfo sha384{CKM_SHA384, "CKM_SHA384", CKG_MGF1_SHA384, "CKG_MGF1_SHA384", "SHA384", 48};
const HashInfo sha512{CKM_SHA512, "CKM_SHA512", CKG_MGF1_SHA512, "CKG_MGF1_SHA512", "SHA512", 64};
// hashByMechanism and hashByMgf search only these five, so a PSS or OAEP hash outside them is
// refused.
const HashInfo* const hashes[] = {&sha1, &sha224, &sha256, &sha384, &sha512};

// A linear search that returns null for a type not among the five; the checkers turn that null
// into CKR_MECHANISM_PARAM_INVALID.
const HashInfo* hashByMechanism(CK_MECHANISM_TYPE type) {
  for (const HashInfo* hash : hashes) {
    if (hash->mechanism == type) return hash;
  }
  return nullptr;
}

// Matches the MGF1 constant rather than the hash mechanism; a parameter block's MGF1 hash is
// looked up separately from its message hash and may differ from it.
const HashInfo* hashByMgf(CK_RSA_PKCS_MGF_TYPE mgf) {
  for (const HashInfo* hash : hashes) {
    if (hash->mgf == mgf) return hash;
  }
  return nullptr;
}

// The caller's parameter block when it has exactly the size of `Block`.
template <class Block>
const Block* parameterBlock(const CK_MECHANISM& mechanism) {
  // A null pointer, or any length other than the structure's own (larger or smaller), gives null,
  // so the cast below reads only a block the caller declared at full size.
  if (!mechanism.pParameter || mechanism.ulParameterLen != sizeof(Block)) return nullptr;
  return static_cast<const Block*>(mechanism.pParameter);
}

// Mechanisms without parameters refuse any parameter block.
CK_RV noParameters(const MechanismRow&, const CK_MECHANISM& mechanism, MechParams&) {
  // Only the pointer is checked: a non-null pParameter is refused even with ulParameterLen 0, and
  // a null one is accepted whatever the length says.
  return mechanism.pParameter ? CKR_MECHANISM_PARAM_INVALID : CKR_OK;
}

// PSS: a known hash and MGF1 hash; for hash-and-sign the hash must be the
// mechanism's own. The salt length is checked against the key at C_*Init.
CK_RV pssParameters(const MechanismRow& row, const CK_MECHANISM& mechanism, MechParams& params) {
  const auto* pss = parameterBlock<CK_RSA_PKCS_PSS_PARAMS>(mechanism);
  if (!pss) return CKR_MECHANISM_PARAM_INVALID;
  params.hash = hashByMechanism(pss->hashAlg);
  params.mgf = hashByMgf(pss->mgf);
  // row.hash is null for CKM_RSA_PKCS_PSS, which takes any known hash; CKM_SHA256_RSA_PKCS_PSS has
  // row.hash sha256, so there hashAlg CKM_SHA1 is refused.
  if (!params.hash || !params.mgf || (row.hash && row.hash != params.hash)) return CKR_MECHANISM_PARAM_INVALID;
  // Copied without a bound here; mechPssMaxSalt gives the limit once the key size is known.
  params.saltLength = pss->sLen;
  return CKR_OK;
}

// OAEP: a known hash and MGF1 hash, and an optional label (the encoding
// parameter of the data-specified source).
CK_RV oaepParameters(const MechanismRow&, const CK_MECHANISM& mechanism, MechParams& params) {
  const auto* oaep = parameterBlock<CK_RSA_PKCS_OAEP_PARAMS>(mechanism);
  if (!oaep) return CKR_MECHANISM_PARAM_INVALID;
  params.hash = hashByMechanism(oaep->hashAlg);
  params.mgf = hashByMgf(oaep->mgf);
  if (!params.hash || !params.mgf) return CKR_MECHANISM_PARAM_INVALID;
  // Some callers leave the source 0 when they give no label.
  if (oaep->source != CKZ_DATA_SPECIFIED && (oaep->source != 0 || oaep->ulSourceDataLen)) {
    return CKR_MECHANISM_PARAM_INVALID;
  }
  // The label is copied into params, so the caller's buffer is not needed after the check; with
  // length 0 the label stays as params held it.
  if (oaep->ulSourceDataLen) {
    if (!oaep->pSourceData) return CKR_MECHANISM_PARAM_INVALID;
    const auto* label = static_cast<const unsigned char*>(oaep->pSourceData);
    params.label.assign(label, label + oaep->ulSourceDataLen);
  }
  return CKR_OK;
}

// Key sizes: every RSA operation takes what OpenSSL takes; key-pair
// generation makes 512 to 4096 bits.
constexpr CK_ULONG rsaMin = 512, rsaMax = 16384;
constexpr CK_FLAGS signVerify = CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS encryptDecrypt = CKF_ENCRYPT | CKF_DECRYPT;
// Marks the digest rows, which take no key; their minimum and maximum key sizes are 0.
constexpr CK_KEY_TYPE keyless = CKK_VENDOR_DEFINED;
// Bit sizes of the smallest and largest curve orders offered: 256 for P-256, 521 for P-521.
constexpr CK_ULONG ecMin = 256, ecMax = 521;
constexpr CK_FLAGS ecCurves = CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS;

// Stringizes the type, so each row's name is the constant's own spelling, e.g. "CKM_RSA_PKCS",
// which trace lines print.
#define ZUD_MECHANISM(type) type, #type

// Fields follow MechanismRow: type, name, key type, functions, checker, minimum and maximum key
// bits, message hash, scheme. The row order is the order of C_GetMechanismList.
const MechanismRow table[] = {
    {ZUD_MECHANISM(CKM_RSA_PKCS_KEY_PAIR_GEN), CKK_RSA, CKF_GENERATE_KEY_PAIR, noParameters, 512, 4096, nullptr,
     MechScheme::rsaKeyGen},
    {ZUD_MECHANISM(CKM_RSA_PKCS), CKK_RSA, signVerify | encryptDecrypt, noParameters, rsaMin, rsaMax, nullptr,
     MechScheme::rsaPkcs1},
    {ZUD_MECHANISM(CKM_RSA_X_509), CKK_RSA, signVerify | encryptDecrypt, noParameters, rsaMin, rsaMax, nullptr,
     MechScheme::rsaX509},
    {ZUD_MECHANISM(CKM_RSA_PKCS_OAEP), CKK_RSA, encryptDecrypt, oaepParameters, rsaMin, rsaMax, nullptr,
     MechScheme::rsaOaep},
    {ZUD_MECHANISM(CKM_RSA_PKCS_PSS), CKK_RSA, signVerify, pssParameters, rsaMin, rsaMax, nullptr, MechScheme::rsaPss},
    {ZUD_MECHANISM(CKM_SHA1_RSA_PKCS), CKK_RSA, signVerify, noParameters, rsaMin, rsaMax, &sha1, MechScheme::rsaPkcs1},
    {ZUD_MECHANISM(CKM_SHA224_RSA_PKCS), CKK_RSA, signVerify, noParameters, rsaMin, rsaMax, &sha224,
     MechScheme::rsaPkcs1},
    {ZUD_MECHANISM(CKM_SHA256_RSA_PKCS), CKK_RSA, signVerify, noParameters, rsaMin, rsaMax, &sha256,
     MechScheme::rsaPkcs1},
    {ZUD_MECHANISM(CKM_SHA384_RSA_PKCS), CKK_RSA, signVerify, noParameters, rsaMin, rsaMax, &sha384,
     MechScheme::rsaPkcs1},
    {ZUD_MECHANISM(CKM_SHA512_RSA_PKCS), CKK_RSA, signVerify, noParameters, rsaMin, rsaMax, &sha512,
     MechScheme::rsaPkcs1},
    {ZUD_MECHANISM(CKM_SHA1_RSA_PKCS_PSS), CKK_RSA, signVerify, pssParameters, rsaMin, rsaMax, &sha1,
     MechScheme::rsaPss},
    {ZUD_MECHANISM(CKM_SHA224_RSA_PKCS_PSS), CKK_RSA, signVerify, pssParameters, rsaMin, rsaMax, &sha224,
     MechScheme::rsaPss},
    {ZUD_MECHANISM(CKM_SHA256_RSA_PKCS_PSS), CKK_RSA, signVerify, pssParameters, rsaMin, rsaMax, &sha256,
     MechScheme::rsaPss},
    {ZUD_MECHANISM(CKM_SHA384_RSA_PKCS_PSS), CKK_RSA, signVerify, pssParameters, rsaMin, rsaMax, &sha384,
     MechScheme::rsaPss},
    {ZUD_MECHANISM(CKM_SHA512_RSA_PKCS_PSS), CKK_RSA, signVerify, pssParameters, rsaMin, rsaMax, &sha512,
     MechScheme::rsaPss},
    // EC keys on P-256, P-384 and P-521 (sizes in bits of the order),
    // points given uncompressed, curves by name.
    {ZUD_MECHANISM(CKM_EC_KEY_PAIR_GEN), CKK_EC, CKF_GENERATE_KEY_PAIR | ecCurves, noParameters, ecMin, ecMax,
     nullptr, MechScheme::ecKeyGen},
    {ZUD_MECHANISM(CKM_ECDSA), CKK_EC, signVerify | ecCurves, noParameters, ecMin, ecMax, nullptr, MechScheme::ecdsa},
    {ZUD_MECHANISM(CKM_ECDSA_SHA1), CKK_EC, signVerify | ecCurves, noParameters, ecMin, ecMax, &sha1,
     MechScheme::ecdsa},
    {ZUD_MECHANISM(CKM_ECDSA_SHA224), CKK_EC, signVerify | ecCurves, noParameters, ecMin, ecMax, &sha224,
     MechScheme::ecdsa},
    {ZUD_MECHANISM(CKM_ECDSA_SHA256), CKK_EC, signVerify | ecCurves, noParameters, ecMin, ecMax, &sha256,
     MechScheme::ecdsa},
    {ZUD_MECHANISM(CKM_ECDSA_SHA384), CKK_EC, signVerify | ecCurves, noParameters, ecMin, ecMax, &sha384,
     MechScheme::ecdsa},
    {ZUD_MECHANISM(CKM_ECDSA_SHA512), CKK_EC, signVerify | ecCurves, noParameters, ecMin, ecMax, &sha512,
     MechScheme::ecdsa},
    {ZUD_MECHANISM(CKM_SHA_1), keyless, CKF_DIGEST, noParameters, 0, 0, &sha1, MechScheme::digest},
    {ZUD_MECHANISM(CKM_SHA224), keyless, CKF_DIGEST, noParameters, 0, 0, &sha224, MechScheme::digest},
    {ZUD_MECHANISM(CKM_SHA256), keyless, CKF_DIGEST, noParameters, 0, 0, &sha256, MechScheme::digest},
    {ZUD_MECHANISM(CKM_SHA384), keyless, CKF_DIGEST, noParameters, 0, 0, &sha384, MechScheme::digest},
    {ZUD_MECHANISM(CKM_SHA512), keyless, CKF_DIGEST, noParameters, 0, 0, &sha512, MechScheme::digest},
};

#undef ZUD_MECHANISM

}  // namespace

// A linear scan; a type listed twice would answer with its first row.
const MechanismRow* mechFind(CK_MECHANISM_TYPE type) {
  for (const MechanismRow& row : table) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// The end pointer is one past the last row; the table's size is fixed at compile time.
const MechanismRow* mechTableBegin() { return std::begin(table); }
const MechanismRow* mechTableEnd() { return std::end(table); }

// CK_MECHANISM_INFO holds ulMinKeySize, ulMaxKeySize and flags in this order; digest rows answer 0
// and 0.
CK_MECHANISM_INFO mechInfo(const MechanismRow& row) {
  return CK_MECHANISM_INFO{row.minKeyBits, row.maxKeyBits, row.functions};
}

long mechPssMaxSalt(CK_ULONG keyBits, std::size_t hashSize) {
  // The encoded message has (keyBits - 1) bits; it holds the hash, the salt
  // and two more bytes.
  const long encodedBytes = static_cast<long>((keyBits + 6) / 8);
  // E.g. keyBits 2048 with SHA-256: (2048 + 6) / 8 = 256 bytes, and 256 - 32 - 2 = 222. keyBits
  // 512 with SHA-512: 64 - 64 - 2 = -2, so no salt fits.
  return encodedBytes - static_cast<long>(hashSize) - 2;
}

// The fetched digest is owned by the returned MdPtr; opensslName, e.g. "SHA256", is the name
// OpenSSL looks up.
MdPtr mechFetchDigest(const HashInfo& hash) { return MdPtr(EVP_MD_fetch(osslLibCtx(), hash.opensslName, nullptr)); }

}  // namespace zud
