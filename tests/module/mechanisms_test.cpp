// Every mechanism of the table against OpenSSL: what the module signs or
// encrypts OpenSSL verifies or decrypts, and what OpenSSL signs or encrypts
// the module verifies or decrypts; parameters and lengths it refuses; the
// multi-part calls; digests and random numbers.
#include <openssl/rsa.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/module/key_pair_fixture.h"

namespace zudtest {
namespace {

// Names one hash three ways: OpenSSL's digest name, the PKCS#11 digest mechanism, and the MGF1
// code built on it.
struct Hash {
  const char* name;  // OpenSSL's
  CK_MECHANISM_TYPE mechanism;
  CK_RSA_PKCS_MGF_TYPE mgf;
};
const Hash sha1{"SHA1", CKM_SHA_1, CKG_MGF1_SHA1};
const Hash sha224{"SHA224", CKM_SHA224, CKG_MGF1_SHA224};
const Hash sha256{"SHA256", CKM_SHA256, CKG_MGF1_SHA256};
const Hash sha384{"SHA384", CKM_SHA384, CKG_MGF1_SHA384};
const Hash sha512{"SHA512", CKM_SHA512, CKG_MGF1_SHA512};

// Digests with OpenSSL's one-shot EVP_Digest into a buffer of the largest digest size, then trims
// it to the length written: 20 bytes for SHA-1, 64 for SHA-512.
Bytes hashOf(const Hash& hash, const Bytes& message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), out.data(), &length, EVP_get_digestbyname(hash.name), nullptr);
  out.resize(length);
  return out;
}

// How OpenSSL pads the other side of a case: PKCS#1 v1.5 or PSS (with its
// MGF1 hash and salt) over a hash, OAEP (with its MGF1 hash and label).
struct OpenSslPadding {
  // An OpenSSL RSA_*_PADDING constant.
  int padding;
  // For PKCS#1 v1.5 and PSS, the hash the signature covers, with null leaving OpenSSL to pad the
  // data as given; for OAEP, the label hash.
  const Hash* hash;
  // MGF1 hash, read only for PSS and OAEP.
  const Hash* mgf;
  // PSS salt length in bytes.
  int salt;
  // OAEP label; an empty one sets none.
  Bytes label;
};

// Builds an OpenSSL key context, runs `init` and applies each setting the padding uses; any failed
// step gives nullptr, so callers need to check only the pointer.
zud::PkeyCtxPtr openSslContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*), const OpenSslPadding& p) {
  zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  bool ok = ctx && init(ctx.get()) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), p.padding) > 0;
  // OAEP takes its hash through the OAEP setter below instead of the signature digest.
  if (ok && p.padding != RSA_PKCS1_OAEP_PADDING && p.hash) {
    ok = EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(p.hash->name)) > 0;
  }
  if (ok && p.padding == RSA_PKCS1_PSS_PADDING) {
    ok = EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_get_digestbyname(p.mgf->name)) > 0 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), p.salt) > 0;
  }
  if (ok && p.padding == RSA_PKCS1_OAEP_PADDING) {
    ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_get_digestbyname(p.hash->name)) > 0 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_get_digestbyname(p.mgf->name)) > 0;
    if (ok && !p.label.empty()) {
      // The set0 call takes ownership of the label buffer, so it gets an OpenSSL-allocated copy
      // instead of a pointer into p.label.
      void* label = OPENSSL_memdup(p.label.data(), p.label.size());
      ok = EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label, static_cast<int>(p.label.size())) > 0;
    }
  }
  return ok ? std::move(ctx) : nullptr;
}

// True only if a context could be built and EVP_PKEY_verify answers 1; errors and mismatches both
// give false.
bool openSslVerifies(EVP_PKEY* key, const OpenSslPadding& p, const Bytes& hash, const Bytes& signature) {
  zud::PkeyCtxPtr ctx = openSslContext(key, EVP_PKEY_verify_init, p);
  return ctx && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), hash.data(), hash.size()) == 1;
}

// OpenSSL's `run` (EVP_PKEY_sign, EVP_PKEY_encrypt or EVP_PKEY_decrypt)
// after `init`; empty on failure.
using OpenSslRun = int (*)(EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t);
Bytes openSsl(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*), OpenSslRun run, const OpenSslPadding& p, const Bytes& in) {
  zud::PkeyCtxPtr ctx = openSslContext(key, init, p);
  // Output sized to the modulus, 128 bytes for a 1024-bit key, then trimmed to what `run` wrote.
  Bytes out(EVP_PKEY_get_size(key));
  std::size_t length = out.size();
  if (!ctx || run(ctx.get(), out.data(), &length, in.data(), in.size()) <= 0) return {};
  out.resize(length);
  return out;
}
Bytes openSslSigns(EVP_PKEY* key, const OpenSslPadding& p, const Bytes& hash) {
  return openSsl(key, EVP_PKEY_sign_init, EVP_PKEY_sign, p, hash);
}
Bytes openSslEncrypts(EVP_PKEY* key, const OpenSslPadding& p, const Bytes& message) {
  return openSsl(key, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, p, message);
}
Bytes openSslDecrypts(EVP_PKEY* key, const OpenSslPadding& p, const Bytes& encrypted) {
  return openSsl(key, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, p, encrypted);
}

// A mechanism with its parameter block, which it points into.
struct Mechanism {
  // Starts with no parameter block until pss() or oaep() fills one.
  explicit Mechanism(CK_MECHANISM_TYPE t) : type(t) {}
  CK_MECHANISM_TYPE type;
  CK_RSA_PKCS_PSS_PARAMS pss{};
  CK_RSA_PKCS_OAEP_PARAMS oaep{};
  Bytes label;
  // Which of the two blocks get() hands to the module.
  enum class Block { none, pss, oaep } block = Block::none;

  // Builds the CK_MECHANISM on each call, pointing at this object's own block, so the result is
  // good only while this object lives; a copy of a Mechanism builds its own pointers.
  CK_MECHANISM get() {
    switch (block) {
      case Block::pss: return {type, &pss, sizeof pss};
      case Block::oaep:
        // The label pointer is filled here, not in oaep(), so a copied Mechanism points at its own
        // label; an empty label goes as nullptr with length 0.
        oaep.pSourceData = label.empty() ? nullptr : label.data();
        oaep.ulSourceDataLen = label.size();
        return {type, &oaep, sizeof oaep};
      default: return {type, nullptr, 0};
    }
  }
};

// A mechanism with no parameters.
Mechanism plain(CK_MECHANISM_TYPE type) { return Mechanism(type); }

Mechanism pss(CK_MECHANISM_TYPE type, const Hash& hash, const Hash& mgf, CK_ULONG salt) {
  Mechanism m(type);
  // Fills CK_RSA_PKCS_PSS_PARAMS in field order: hash mechanism, MGF1 code, salt length in bytes.
  m.pss = {hash.mechanism, mgf.mgf, salt};
  m.block = Mechanism::Block::pss;
  return m;
}

Mechanism oaep(const Hash& hash, const Hash& mgf, const std::string& label) {
  Mechanism m(CKM_RSA_PKCS_OAEP);
  // Source CKZ_DATA_SPECIFIED, with the label pointer left for get() to fill.
  m.oaep = {hash.mechanism, mgf.mgf, CKZ_DATA_SPECIFIED, nullptr, 0};
  m.label = Bytes(label.begin(), label.end());
  m.block = Mechanism::Block::oaep;
  return m;
}

class MechanismTest : public KeyPairTest {
 protected:
  // C_SignInit, then C_Sign of `data`, or C_SignUpdate of its halves and
  // C_SignFinal; the signature, empty on failure.
  CK_RV sign(Mechanism m, const Bytes& data, Bytes& signature, bool multiPart = false) {
    // 512 bytes is room for a 4096-bit signature; the buffer is trimmed to the signed length, or
    // emptied on failure.
    signature.assign(512, 0);
    CK_MECHANISM mechanism = m.get();
    CK_ULONG length = signature.size();
    CK_RV rv = p11()->C_SignInit(session_, &mechanism, privateKey_);
    // Single-part goes straight to C_Sign; multi-part feeds the two halves and then calls
    // C_SignFinal.
    if (rv == CKR_OK && !multiPart) {
      rv = p11()->C_Sign(session_, const_cast<CK_BYTE_PTR>(data.data()), data.size(), signature.data(), &length);
    } else if (rv == CKR_OK) {
      rv = updateInHalves(&CK_FUNCTION_LIST::C_SignUpdate, data);
      if (rv == CKR_OK) rv = p11()->C_SignFinal(session_, signature.data(), &length);
    }
    signature.resize(rv == CKR_OK ? length : 0);
    return rv;
  }
  // The signature is taken by value because C_Verify wants a non-const pointer; the code of the
  // first failing call is returned.
  CK_RV verify(Mechanism m, const Bytes& data, Bytes signature, bool multiPart = false) {
    CK_MECHANISM mechanism = m.get();
    CK_RV rv = p11()->C_VerifyInit(session_, &mechanism, publicKey_);
    if (rv != CKR_OK) return rv;
    if (!multiPart) {
      return p11()->C_Verify(session_, const_cast<CK_BYTE_PTR>(data.data()), data.size(), signature.data(),
                             signature.size());
    }
    rv = updateInHalves(&CK_FUNCTION_LIST::C_VerifyUpdate, data);
    return rv == CKR_OK ? p11()->C_VerifyFinal(session_, signature.data(), signature.size()) : rv;
  }
  CK_RV encrypt(Mechanism m, const Bytes& message, Bytes& out) {
    CK_MECHANISM mechanism = m.get();
    // On a failed init C_Encrypt is skipped and `out` ends up empty.
    CK_RV rv = p11()->C_EncryptInit(session_, &mechanism, publicKey_);
    out.assign(512, 0);
    CK_ULONG length = out.size();
    if (rv == CKR_OK) {
      rv = p11()->C_Encrypt(session_, const_cast<CK_BYTE_PTR>(message.data()), message.size(), out.data(), &length);
    }
    out.resize(rv == CKR_OK ? length : 0);
    return rv;
  }
  CK_RV decrypt(Mechanism m, Bytes encrypted, Bytes& out) {
    CK_MECHANISM mechanism = m.get();
    // Same pattern as encrypt, with the private key.
    CK_RV rv = p11()->C_DecryptInit(session_, &mechanism, privateKey_);
    out.assign(512, 0);
    CK_ULONG length = out.size();
    if (rv == CKR_OK) rv = p11()->C_Decrypt(session_, encrypted.data(), encrypted.size(), out.data(), &length);
    out.resize(rv == CKR_OK ? length : 0);
    return rv;
  }
  template <class Update>
  CK_RV updateInHalves(Update update, const Bytes& data) {
    Bytes first(data.begin(), data.begin() + static_cast<long>(data.size() / 2));
    Bytes second(data.begin() + static_cast<long>(data.size() / 2), data.end());
    CK_RV rv = (p11()->*update)(session_, first.data(), first.size());
    return rv == CKR_OK ? (p11()->*update)(session_, second.data(), second.size()) : rv;
  }
  // The trace written since the last call.
  std::string newTrace() {
    // seen_ is the log length at the previous call; the text after it is returned and the mark
    // moved to the end, which relies on the log only growing.
    std::string text = log();
    std::string fresh = text.substr(seen_);
    seen_ = text.size();
    return fresh;
  }
  // 0 at the start, so the first call returns the whole log.
  std::size_t seen_ = 0;
};

TEST_F(MechanismTest, SignaturesMatchOpenSslBothWays) {
  // 300 bytes split into two non-empty halves for the multi-part passes.
  const Bytes message(300, 0x61);
  struct Case {
    const char* name;
    Mechanism mechanism;
    const Hash& hash;     // the hash the signature covers
    bool hashAndSign;     // the mechanism hashes the message itself
    OpenSslPadding openssl;
  };
  const int pssPadding = RSA_PKCS1_PSS_PADDING, pkcs1 = RSA_PKCS1_PADDING;
  // Salt 62 with SHA-512 is the largest for 1024 bits: the encoded message is 128 bytes, and 128 −
  // 64 for the hash − 2 leaves 62.
  const Case cases[] = {
      {"PSS SHA-1", pss(CKM_RSA_PKCS_PSS, sha1, sha1, 20), sha1, false, {pssPadding, &sha1, &sha1, 20, {}}},
      {"PSS SHA-224, MGF1 SHA-256, no salt", pss(CKM_RSA_PKCS_PSS, sha224, sha256, 0), sha224, false,
       {pssPadding, &sha224, &sha256, 0, {}}},
      {"PSS SHA-256", pss(CKM_RSA_PKCS_PSS, sha256, sha256, 32), sha256, false, {pssPadding, &sha256, &sha256, 32, {}}},
      {"PSS SHA-384, MGF1 SHA-1", pss(CKM_RSA_PKCS_PSS, sha384, sha1, 48), sha384, false,
       {pssPadding, &sha384, &sha1, 48, {}}},
      {"PSS SHA-512, longest salt of 1024 bits", pss(CKM_RSA_PKCS_PSS, sha512, sha512, 62), sha512, false,
       {pssPadding, &sha512, &sha512, 62, {}}},
      {"SHA1_RSA_PKCS", plain(CKM_SHA1_RSA_PKCS), sha1, true, {pkcs1, &sha1, nullptr, 0, {}}},
      {"SHA224_RSA_PKCS", plain(CKM_SHA224_RSA_PKCS), sha224, true, {pkcs1, &sha224, nullptr, 0, {}}},
      {"SHA256_RSA_PKCS", plain(CKM_SHA256_RSA_PKCS), sha256, true, {pkcs1, &sha256, nullptr, 0, {}}},
      {"SHA384_RSA_PKCS", plain(CKM_SHA384_RSA_PKCS), sha384, true, {pkcs1, &sha384, nullptr, 0, {}}},
      {"SHA512_RSA_PKCS", plain(CKM_SHA512_RSA_PKCS), sha512, true, {pkcs1, &sha512, nullptr, 0, {}}},
      {"SHA1_RSA_PKCS_PSS", pss(CKM_SHA1_RSA_PKCS_PSS, sha1, sha1, 20), sha1, true,
       {pssPadding, &sha1, &sha1, 20, {}}},
      {"SHA224_RSA_PKCS_PSS", pss(CKM_SHA224_RSA_PKCS_PSS, sha224, sha224, 28), sha224, true,
       {pssPadding, &sha224, &sha224, 28, {}}},
      {"SHA256_RSA_PKCS_PSS", pss(CKM_SHA256_RSA_PKCS_PSS, sha256, sha256, 32), sha256, true,
       {pssPadding, &sha256, &sha256, 32, {}}},
      {"SHA384_RSA_PKCS_PSS, MGF1 SHA-512", pss(CKM_SHA384_RSA_PKCS_PSS, sha384, sha512, 16), sha384, true,
       {pssPadding, &sha384, &sha512, 16, {}}},
      {"SHA512_RSA_PKCS_PSS", pss(CKM_SHA512_RSA_PKCS_PSS, sha512, sha512, 40), sha512, true,
       {pssPadding, &sha512, &sha512, 40, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // OpenSSL always works on the hash; the module gets the hash for CKM_RSA_PKCS_PSS and the
    // whole message for the mechanisms that hash it themselves.
    const Bytes hash = hashOf(c.hash, message);
    const Bytes& data = c.hashAndSign ? message : hash;
    for (bool multiPart : {false, true}) {
      // Mechanisms that take a ready hash have no multi-part form, so only the single-part pass
      // runs for them.
      if (multiPart && !c.hashAndSign) continue;
      SCOPED_TRACE(multiPart ? "multi-part" : "single-part");
      Bytes signature;
      ASSERT_RV(CKR_OK, sign(c.mechanism, data, signature, multiPart));
      // Each signature of the 1024-bit test key is 128 bytes.
      EXPECT_EQ(128u, signature.size());
      EXPECT_TRUE(openSslVerifies(key_, c.openssl, hash, signature));

      // OpenSSL's signature must pass the module's check, then is spoiled in two ways.
      Bytes theirs = openSslSigns(key_, c.openssl, hash);
      ASSERT_FALSE(theirs.empty());
      EXPECT_RV(CKR_OK, verify(c.mechanism, data, theirs, multiPart));
      // Flipping one bit in byte 7 keeps the length but breaks the signature.
      theirs[7] ^= 0x20;
      EXPECT_RV(CKR_SIGNATURE_INVALID, verify(c.mechanism, data, theirs, multiPart));
      // One byte short, 127 bytes, is a length error rather than a bad signature.
      theirs.pop_back();
      EXPECT_RV(CKR_SIGNATURE_LEN_RANGE, verify(c.mechanism, data, theirs, multiPart));
    }
  }
}

TEST_F(MechanismTest, RawMechanismsVerifyWhatTheySign) {
  const Bytes sha1Hash = hashOf(sha1, Bytes{'m'});
  // A ready DigestInfo of a SHA-256 hash; OpenSSL gets no hash for this case, so it pads the bytes
  // as given.
  const Bytes info = digestInfo("SHA256", hashOf(sha256, Bytes{'m'}));
  // 128 bytes, a full block for the 1024-bit key; the leading zero byte keeps the value below the
  // modulus.
  Bytes block(128, 0x33);
  block[0] = 0;
  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    Bytes data;
    OpenSslPadding openssl;  // how OpenSSL signs the same data
  };
  const Case cases[] = {
      // 20 bytes are a SHA-1 hash for both raw mechanisms, verified as signed.
      {"RSA_PKCS, 20-byte hash", CKM_RSA_PKCS, sha1Hash, {RSA_PKCS1_PADDING, &sha1, nullptr, 0, {}}},
      {"RSA_X_509, 20-byte hash", CKM_RSA_X_509, sha1Hash, {RSA_PKCS1_PADDING, &sha1, nullptr, 0, {}}},
      {"RSA_PKCS, a DigestInfo", CKM_RSA_PKCS, info, {RSA_PKCS1_PADDING, nullptr, nullptr, 0, {}}},
      {"RSA_X_509, a whole block", CKM_RSA_X_509, block, {RSA_NO_PADDING, nullptr, nullptr, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes signature;
    ASSERT_RV(CKR_OK, sign(plain(c.mechanism), c.data, signature));
    // PKCS#1 v1.5 and unpadded RSA are deterministic, so the module's signature must equal
    // OpenSSL's byte for byte.
    EXPECT_EQ(openSslSigns(key_, c.openssl, c.data), signature);
    EXPECT_RV(CKR_OK, verify(plain(c.mechanism), c.data, signature));
    // One flipped bit in byte 100 must fail verification.
    signature[100] ^= 0x01;
    EXPECT_RV(CKR_SIGNATURE_INVALID, verify(plain(c.mechanism), c.data, signature));
  }
}

// A public key object verifies and encrypts with its own key: no private
// key of its pair needs to be in the token.
TEST_F(MechanismTest, PublicKeyWithoutItsPrivateKeyVerifiesAndEncrypts) {
  // Finalized before the token's files are replaced, so the module reads the new set when
  // initialized again.
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  EVP_PKEY* other = testKey(1);
  std::filesystem::remove_all(tokenDir("t"));
  {
    TokenBuilder token(tokenDir("t"));
    token.addPrivateKey(key_, pin, "signer");
    token.addPublicKey(key_, "signer");
    // A public key whose private key is not in the token.
    token.addPublicKey(other, "lonely");
  }
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  char label[] = "lonely";
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  // sizeof label − 1 leaves out the terminating NUL.
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &publicClass, sizeof publicClass}, {CKA_LABEL, label, sizeof label - 1}};
  CK_ULONG found = 0;
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsInit(session_, search, 2));
  // publicKey_ is replaced by the lone key's handle, so verify and encrypt below use it.
  ASSERT_RV(CKR_OK, p11()->C_FindObjects(session_, &publicKey_, 1, &found));
  ASSERT_RV(CKR_OK, p11()->C_FindObjectsFinal(session_));
  ASSERT_EQ(1u, found);

  const OpenSslPadding pssSha256{RSA_PKCS1_PSS_PADDING, &sha256, &sha256, 32, {}};
  const Bytes hash = hashOf(sha256, Bytes{'x'});
  const Bytes signature = openSslSigns(other, pssSha256, hash);
  // The module verifies a PSS signature made with the other key's private half.
  EXPECT_RV(CKR_OK, verify(pss(CKM_RSA_PKCS_PSS, sha256, sha256, 32), hash, signature));
  Bytes encrypted;
  ASSERT_RV(CKR_OK, encrypt(oaep(sha1, sha1, ""), hash, encrypted));
  // Only the other key's private half can decrypt this, which shows the module encrypted with the
  // lone public key.
  EXPECT_EQ(hash, openSslDecrypts(other, {RSA_PKCS1_OAEP_PADDING, &sha1, &sha1, 0, {}}, encrypted));
}

TEST_F(MechanismTest, ParametersAndLengthsAreChecked) {
  // A hash the cases expect the module to refuse in PSS and OAEP parameters.
  CK_MECHANISM_TYPE bad = CKM_MD5;
  struct Case {
    const char* name;
    Mechanism mechanism;
    CK_RV rv;
  };
  // Kept for the truncated-block check after the loop.
  Mechanism shortBlock = pss(CKM_RSA_PKCS_PSS, sha256, sha256, 32);
  Mechanism noLabel = oaep(sha1, sha1, "");
  noLabel.oaep.source = 0;  // no source and no label: accepted
  Mechanism unknownSource = oaep(sha1, sha1, "");
  unknownSource.oaep.source = 7;
  // The two salt cases bracket the 62-byte limit for SHA-512 with 1024 bits; 63 is one too many.
  const Case cases[] = {
      {"PSS without parameters", plain(CKM_RSA_PKCS_PSS), CKR_MECHANISM_PARAM_INVALID},
      {"PSS with an unknown hash", pss(CKM_RSA_PKCS_PSS, Hash{"MD5", bad, CKG_MGF1_SHA1}, sha1, 0),
       CKR_MECHANISM_PARAM_INVALID},
      {"PSS with an unknown MGF", pss(CKM_RSA_PKCS_PSS, sha1, Hash{"MD5", bad, 0x99}, 0),
       CKR_MECHANISM_PARAM_INVALID},
      {"SHA256_RSA_PKCS_PSS naming SHA-1", pss(CKM_SHA256_RSA_PKCS_PSS, sha1, sha1, 20),
       CKR_MECHANISM_PARAM_INVALID},
      {"PSS salt too long for the key", pss(CKM_RSA_PKCS_PSS, sha512, sha512, 63), CKR_MECHANISM_PARAM_INVALID},
      {"PSS longest salt", pss(CKM_RSA_PKCS_PSS, sha512, sha512, 62), CKR_OK},
      {"a parameter for SHA256_RSA_PKCS", pss(CKM_SHA256_RSA_PKCS, sha256, sha256, 32), CKR_MECHANISM_PARAM_INVALID},
      {"OAEP with no source", noLabel, CKR_OK},
      {"OAEP with an unknown source", unknownSource, CKR_MECHANISM_PARAM_INVALID},
      {"OAEP with an unknown hash", oaep(Hash{"MD5", bad, CKG_MGF1_SHA1}, sha1, ""), CKR_MECHANISM_PARAM_INVALID},
  };
  // Each case is copied, so get() points into c, which lives through the calls below.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    CK_MECHANISM mechanism = c.mechanism.get();
    // OAEP parameters are tried with C_DecryptInit, the rest with C_SignInit.
    const bool decrypts = c.mechanism.type == CKM_RSA_PKCS_OAEP;
    CK_RV rv = decrypts ? p11()->C_DecryptInit(session_, &mechanism, privateKey_)
                        : p11()->C_SignInit(session_, &mechanism, privateKey_);
    EXPECT_RV(c.rv, rv);
    if (rv == CKR_OK) {
      // A wrong input length ends the operation.
      CK_ULONG length = 128;
      // One 128-byte zero buffer serves as both input and output.
      Bytes none(128);
      if (decrypts) {
        // 127 bytes is not a full 128-byte block; the error ends the operation, so the correct
        // length that follows finds none.
        EXPECT_RV(CKR_ENCRYPTED_DATA_LEN_RANGE, p11()->C_Decrypt(session_, none.data(), 127, none.data(), &length));
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_Decrypt(session_, none.data(), 128, none.data(), &length));
      } else {
        // With a null buffer only the length is answered, and the wrong 63-byte input is not yet
        // refused; the only signing case to get here is the longest salt, which wants a 64-byte
        // SHA-512 hash.
        EXPECT_RV(CKR_OK, p11()->C_Sign(session_, none.data(), 63, nullptr, &length)) << "a length answer first";
        // Given a buffer, the 63-byte input is refused and the operation ends.
        EXPECT_RV(CKR_DATA_LEN_RANGE, p11()->C_Sign(session_, none.data(), 63, none.data(), &length));
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_Sign(session_, none.data(), 64, none.data(), &length));
      }
    }
  }
  // The PSS parameter block must have its own size.
  shortBlock.block = Mechanism::Block::pss;
  CK_MECHANISM truncated = shortBlock.get();
  // One byte short of sizeof(CK_RSA_PKCS_PSS_PARAMS).
  truncated.ulParameterLen -= 1;
  EXPECT_RV(CKR_MECHANISM_PARAM_INVALID, p11()->C_SignInit(session_, &truncated, privateKey_));
  // Keys of the wrong class, and mechanisms for another function.
  Mechanism pssBlock = pss(CKM_RSA_PKCS_PSS, sha256, sha256, 32), oaepBlock = oaep(sha1, sha1, "");
  CK_MECHANISM pssMechanism = pssBlock.get(), oaepMechanism = oaepBlock.get();
  // Verify and encrypt need the public key, decrypt the private key.
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_VerifyInit(session_, &pssMechanism, privateKey_));
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_EncryptInit(session_, &oaepMechanism, privateKey_));
  EXPECT_RV(CKR_KEY_TYPE_INCONSISTENT, p11()->C_DecryptInit(session_, &oaepMechanism, publicKey_));
  // A signing mechanism for encryption, then an encryption mechanism for signing.
  EXPECT_RV(CKR_MECHANISM_INVALID, p11()->C_EncryptInit(session_, &pssMechanism, publicKey_));
  EXPECT_RV(CKR_MECHANISM_INVALID, p11()->C_SignInit(session_, &oaepMechanism, privateKey_));
}

TEST_F(MechanismTest, MultiPartOnlyWhereTheMechanismHashes) {
  Bytes part(10, 1), signature(128);
  CK_ULONG length = signature.size();
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &pkcs, privateKey_));
  // CKM_RSA_PKCS takes its data whole, so the update is refused and the refusal ends the
  // operation.
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_SignUpdate(session_, part.data(), part.size()));
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_SignFinal(session_, signature.data(), &length));

  CK_MECHANISM sha256Pkcs{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &sha256Pkcs, privateKey_));
  ASSERT_RV(CKR_OK, p11()->C_SignUpdate(session_, part.data(), part.size()));
  // Once an update is done, a second init and a single-part C_Sign are both refused as an active
  // operation.
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_SignInit(session_, &sha256Pkcs, privateKey_));
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_Sign(session_, part.data(), part.size(), signature.data(), &length))
      << "no single-part call after an update";
  // After the refused C_Sign no operation is left to finish.
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11()->C_SignFinal(session_, signature.data(), &length));

  // A length answer keeps the running hash.
  ASSERT_RV(CKR_OK, p11()->C_SignInit(session_, &sha256Pkcs, privateKey_));
  ASSERT_RV(CKR_OK, p11()->C_SignUpdate(session_, part.data(), part.size()));
  length = 0;
  // A null buffer asks for the length, 128, without ending the operation.
  ASSERT_RV(CKR_OK, p11()->C_SignFinal(session_, nullptr, &length));
  EXPECT_EQ(128u, length);
  length = 100;
  // 100 bytes is too small, and the operation still stays open.
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_SignFinal(session_, signature.data(), &length));
  length = signature.size();
  ASSERT_RV(CKR_OK, p11()->C_SignFinal(session_, signature.data(), &length));
  // The signature covers the 10 bytes given before the two length answers, so the running hash
  // survived both.
  EXPECT_TRUE(openSslVerifies(key_, {RSA_PKCS1_PADDING, &sha256, nullptr, 0, {}}, hashOf(sha256, part), signature));
}

TEST_F(MechanismTest, DecryptsWhatOpenSslEncryptsAndTheOtherWay) {
  const Bytes message = {'s', 'e', 'c', 'r', 'e', 't', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e'};
  struct Case {
    const char* name;
    Mechanism mechanism;
    OpenSslPadding openssl;
  };
  const Case cases[] = {
      {"PKCS#1 v1.5", plain(CKM_RSA_PKCS), {RSA_PKCS1_PADDING, nullptr, nullptr, 0, {}}},
      {"OAEP SHA-1", oaep(sha1, sha1, ""), {RSA_PKCS1_OAEP_PADDING, &sha1, &sha1, 0, {}}},
      {"OAEP SHA-224", oaep(sha224, sha224, ""), {RSA_PKCS1_OAEP_PADDING, &sha224, &sha224, 0, {}}},
      {"OAEP SHA-256 with a label", oaep(sha256, sha256, "label"),
       {RSA_PKCS1_OAEP_PADDING, &sha256, &sha256, 0, {'l', 'a', 'b', 'e', 'l'}}},
      {"OAEP SHA-384, MGF1 SHA-1", oaep(sha384, sha1, ""), {RSA_PKCS1_OAEP_PADDING, &sha384, &sha1, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes plainText;
    // The module decrypts what OpenSSL encrypted; then OpenSSL decrypts what the module encrypted.
    ASSERT_RV(CKR_OK, decrypt(c.mechanism, openSslEncrypts(key_, c.openssl, message), plainText));
    EXPECT_EQ(message, plainText);
    Bytes encrypted;
    ASSERT_RV(CKR_OK, encrypt(c.mechanism, message, encrypted));
    // The ciphertext is one 128-byte block for this key.
    EXPECT_EQ(128u, encrypted.size());
    EXPECT_EQ(message, openSslDecrypts(key_, c.openssl, encrypted));
  }
  // Another label, or none, does not decrypt.
  Bytes labelled = openSslEncrypts(key_, {RSA_PKCS1_OAEP_PADDING, &sha256, &sha256, 0, {'x'}}, message), out;
  // Encrypted under label "x", so label "y" or no label must both fail.
  EXPECT_RV(CKR_ENCRYPTED_DATA_INVALID, decrypt(oaep(sha256, sha256, "y"), labelled, out));
  EXPECT_RV(CKR_ENCRYPTED_DATA_INVALID, decrypt(oaep(sha256, sha256, ""), labelled, out));

  // The raw operation pads short data with zeros in front.
  Bytes encrypted;
  // CKM_RSA_X_509 adds no padding.
  ASSERT_RV(CKR_OK, encrypt(plain(CKM_RSA_X_509), message, encrypted));
  // 128 − 14 = 114 zero bytes, then the 14-byte message.
  Bytes expected(128 - message.size(), 0);
  expected.insert(expected.end(), message.begin(), message.end());
  EXPECT_EQ(expected, openSslDecrypts(key_, {RSA_NO_PADDING, nullptr, nullptr, 0, {}}, encrypted));

  // What each padding leaves room for.
  struct Limit {
    const char* name;
    Mechanism mechanism;
    std::size_t fits;
  };
  // Largest input per padding for a 128-byte modulus: PKCS#1 v1.5 takes 128 − 11 = 117; OAEP takes
  // 128 − 2 × hash − 2, 86 for SHA-1 (20 bytes) and 30 for SHA-384 (48 bytes). Raw has no positive
  // case here and is refused at 129 bytes.
  const Limit limits[] = {{"PKCS#1 v1.5", plain(CKM_RSA_PKCS), 117},
                          {"OAEP SHA-1", oaep(sha1, sha1, ""), 86},
                          {"OAEP SHA-384", oaep(sha384, sha384, ""), 30},
                          {"raw", plain(CKM_RSA_X_509), 0}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.name);
    // fits 0 marks raw, which gets only the too-long case.
    if (l.fits) {
      EXPECT_RV(CKR_OK, encrypt(l.mechanism, Bytes(l.fits, 1), encrypted));
    }
    // One byte past the limit, or 129 bytes for raw.
    EXPECT_RV(CKR_DATA_LEN_RANGE, encrypt(l.mechanism, Bytes(l.fits ? l.fits + 1 : 129, 1), encrypted));
  }
  // SHA-512 OAEP needs more than 1024 bits.
  EXPECT_RV(CKR_DATA_LEN_RANGE, encrypt(oaep(sha512, sha512, ""), Bytes(1, 1), encrypted));
  // A raw value not below the modulus.
  EXPECT_RV(CKR_DATA_INVALID, encrypt(plain(CKM_RSA_X_509), Bytes(128, 0xFF), encrypted));
}

TEST_F(MechanismTest, EncryptionFollowsTheLengthConvention) {
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  Bytes message(5, 7), out(128);
  ASSERT_RV(CKR_OK, p11()->C_EncryptInit(session_, &pkcs, publicKey_));
  CK_ULONG length = 0;
  // A null buffer gets the length, 128, and keeps the operation.
  ASSERT_RV(CKR_OK, p11()->C_Encrypt(session_, message.data(), message.size(), nullptr, &length));
  EXPECT_EQ(128u, length);
  length = 127;
  // Too small still writes back the needed length, so the next call can reuse `length` as it
  // stands.
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_Encrypt(session_, message.data(), message.size(), out.data(), &length));
  EXPECT_EQ(128u, length);
  ASSERT_RV(CKR_OK, p11()->C_Encrypt(session_, message.data(), message.size(), out.data(), &length));
  EXPECT_EQ(message, openSslDecrypts(key_, {RSA_PKCS1_PADDING, nullptr, nullptr, 0, {}}, out));
  // A successful C_Encrypt ends the operation.
  EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED,
            p11()->C_Encrypt(session_, message.data(), message.size(), out.data(), &length));
  // Multi-part encryption is refused.
  EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_EncryptUpdate(session_, message.data(), 5, out.data(), &length));
}

TEST_F(MechanismTest, DigestsOfEveryHash) {
  const Bytes message(1000, 0x42);
  for (const Hash* hash : {&sha1, &sha224, &sha256, &sha384, &sha512}) {
    SCOPED_TRACE(hash->name);
    CK_MECHANISM mechanism{hash->mechanism, nullptr, 0};
    const Bytes expected = hashOf(*hash, message);
    // 64 bytes hold the longest digest, SHA-512.
    Bytes out(64);
    // length 0 with a null buffer asks only for the digest length.
    CK_ULONG length = 0;
    ASSERT_RV(CKR_OK, p11()->C_DigestInit(session_, &mechanism));
    ASSERT_RV(CKR_OK, p11()->C_Digest(session_, const_cast<CK_BYTE_PTR>(message.data()), message.size(), nullptr,
                                      &length));
    EXPECT_EQ(expected.size(), length);
    length = out.size();
    ASSERT_RV(CKR_OK, p11()->C_Digest(session_, const_cast<CK_BYTE_PTR>(message.data()), message.size(), out.data(),
                                      &length));
    EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + static_cast<long>(length)));

    ASSERT_RV(CKR_OK, p11()->C_DigestInit(session_, &mechanism));
    // 1000 bytes in two calls of 500.
    ASSERT_RV(CKR_OK, updateInHalves(&CK_FUNCTION_LIST::C_DigestUpdate, message));
    length = out.size();
    ASSERT_RV(CKR_OK, p11()->C_DigestFinal(session_, out.data(), &length));
    EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + static_cast<long>(length)));
  }
  // One operation at a time in a session.
  CK_MECHANISM sha256Mechanism{CKM_SHA256, nullptr, 0};
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  // The digest left active blocks any other init in the same session, digest or sign.
  ASSERT_RV(CKR_OK, p11()->C_DigestInit(session_, &sha256Mechanism));
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_DigestInit(session_, &sha256Mechanism));
  EXPECT_RV(CKR_OPERATION_ACTIVE, p11()->C_SignInit(session_, &pkcs, privateKey_));
}

TEST_F(MechanismTest, RandomBytesInAnySessionState) {
  // A session that is never logged in, used in both passes.
  const CK_SESSION_HANDLE publicSession = openSession(200, CKF_SERIAL_SESSION);
  // Logged out so that the first pass runs with no user logged in.
  ASSERT_RV(CKR_OK, p11()->C_Logout(session_));
  for (bool loggedIn : {false, true}) {
    SCOPED_TRACE(loggedIn ? "logged in" : "public");
    if (loggedIn) {
      ASSERT_RV(CKR_OK, login(session_, pin));
    }
    Bytes first(32, 0), second(32, 0);
    ASSERT_RV(CKR_OK, p11()->C_GenerateRandom(publicSession, first.data(), first.size()));
    ASSERT_RV(CKR_OK, p11()->C_GenerateRandom(session_, second.data(), second.size()));
    // 32 zero bytes would mean nothing was written.
    EXPECT_NE(Bytes(32, 0), first);
    // Two draws from different sessions differ.
    EXPECT_NE(first, second);
  }
  Bytes seed = {1, 2, 3, 4};
  EXPECT_RV(CKR_OK, p11()->C_SeedRandom(session_, seed.data(), seed.size()));
  // Zero bytes with a null buffer are accepted; four bytes with a null buffer are not.
  EXPECT_RV(CKR_OK, p11()->C_GenerateRandom(session_, nullptr, 0));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GenerateRandom(session_, nullptr, 4));
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_SeedRandom(session_, nullptr, 4));
  // session_ + 7 is no open session.
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GenerateRandom(session_ + 7, seed.data(), seed.size()));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_SeedRandom(session_ + 7, seed.data(), seed.size()));
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  // After C_Finalize the module answers CKR_CRYPTOKI_NOT_INITIALIZED even for a handle that was
  // valid.
  EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11()->C_GenerateRandom(session_, seed.data(), seed.size()));
}

TEST_F(MechanismTest, TraceNamesMechanismsAndShortensParts) {
  // Discards everything logged so far.
  newTrace();
  Bytes signature;
  // The 200 bytes fed multi-part are split into two parts of 100, which the trace then reports.
  ASSERT_RV(CKR_OK, sign(pss(CKM_SHA256_RSA_PKCS_PSS, sha256, sha256, 32), Bytes(200, 0xAB), signature, true));
  const std::string text = newTrace();
  EXPECT_NE(std::string::npos,
            text.find("\tmechanism 67\n\tpPapameter 0x"));
  // The trace decodes the PSS parameters by name.
  EXPECT_NE(std::string::npos,
            text.find("\tmechanism CKM_SHA256_RSA_PKCS_PSS: hash CKM_SHA256, MGF1 CKG_MGF1_SHA256, salt 32 bytes\n"));
  EXPECT_NE(std::string::npos,
            text.find("\tpart of 100 bytes\n" + std::string(64, 'A') + "\n" + std::string(64, 'B') + "\n"));
  EXPECT_EQ(std::string::npos, text.find(std::string(65, 'A'))) << "only the first 64 bytes of a part";

  // Salt 300 and a parameter length of 3 make the parameters refused.
  Mechanism refused = pss(CKM_RSA_PKCS_PSS, sha256, sha1, 300);
  CK_MECHANISM refusedMechanism = refused.get();
  refusedMechanism.ulParameterLen = 3;
  EXPECT_RV(CKR_MECHANISM_PARAM_INVALID, p11()->C_SignInit(session_, &refusedMechanism, privateKey_));
  // The trace shows the given length and key handle, and that the parameters were refused.
  EXPECT_NE(std::string::npos, newTrace().find("\tulParameterLen 3\n\thKey " + std::to_string(privateKey_) +
                                               "\n\tmechanism CKM_RSA_PKCS_PSS: parameters refused\n"));

  Bytes secret(20, 0x5C), encrypted, out;
  // Label "tag", 3 bytes.
  ASSERT_RV(CKR_OK, encrypt(oaep(sha1, sha1, "tag"), secret, encrypted));
  ASSERT_RV(CKR_OK, decrypt(oaep(sha1, sha1, "tag"), encrypted, out));
  const std::string oaepTrace = newTrace();
  // The trace gives the label's length, not its content.
  EXPECT_NE(std::string::npos,
            oaepTrace.find("\tmechanism CKM_RSA_PKCS_OAEP: hash CKM_SHA_1, MGF1 CKG_MGF1_SHA1, label 3 bytes\n"));
  EXPECT_EQ(std::string::npos, oaepTrace.find(std::string(20, '5'))) << "nothing of the message";
}

}  // namespace
}  // namespace zudtest
