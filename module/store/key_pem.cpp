/*
 * Converts RSA and EC keys between OpenSSL key objects and PEM text, using the module's library
 * context throughout. Writing a private key encrypts its type-specific DER with DES-CBC, under a
 * key derived from the passphrase and a random IV, and puts the IV in the DEK-Info header. Reading
 * parses one PEM block into a PemBlock and hands PKCS#8 forms to OpenSSL's decoders. Traditional
 * encrypted blocks are decrypted here from their DEK-Info, and decodeDer turns the DER into a key.
 * Public keys use PKCS#1 for RSA and SubjectPublicKeyInfo for EC, and keys of other algorithms are
 * refused.
 */
#include "module/store/key_pem.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

#include "common/openssl_context.h"
#include "common/secret_bytes.h"

namespace zud {
namespace {

// The three parts of one PEM block, freed with OPENSSL_free.
struct PemBlock {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    // The body can be a key's plain DER, so it is cleared before being freed; `length` must stay
    // the size that PEM_read_bio gave `data`.
    if (data) OPENSSL_clear_free(data, static_cast<std::size_t>(length));
  }
};

bool readPem(const std::string& pem, PemBlock& block) {
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // Only the first PEM block of the text is read.
  return in && PEM_read_bio(in.get(), &block.name, &block.header, &block.data, &block.length) == 1;
}

std::string toHex(const unsigned char* bytes, std::size_t n) {
  // Upper-case digits, two per byte: 0x3A gives "3A".
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Either case is accepted. An odd length or any non-hex character fails, while empty text gives an
// empty `out` and true, which callers reject through their IV length checks.
bool fromHex(const std::string& text, std::vector<unsigned char>& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      char c = text[i + static_cast<std::size_t>(k)];
      // A character's digit value, -1 when it is not hex: "3a" gives 3 * 16 + 10 = 58.
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + d;
    }
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

// The cipher key for `passphrase` and the IV, derived as the traditional PEM
// encryption does: the first eight IV bytes are the salt.
bool deriveKey(const EVP_CIPHER* cipher, const unsigned char* iv, const unsigned char* pass, int passLength,
               SecretBytes& key) {
  MdPtr md5(EVP_MD_fetch(osslLibCtx(), "MD5", nullptr));
  // EVP_BytesToKey takes eight salt bytes from `iv` and one round, and writes the cipher's key
  // length into `key`. Callers therefore size `key` to that length and pass an IV of at least
  // eight bytes.
  return md5 && EVP_BytesToKey(cipher, md5.get(), iv, pass, passLength, 1, key.bytes().data(), nullptr) > 0;
}

// The key algorithms the token keeps, with the names of their traditional
// private key PEM blocks.
struct PemKeyType {
  const char* algorithm;
  const char* privateBlock;
};
// Block names are compared exactly with the PEM block name, so "ENCRYPTED PRIVATE KEY" or another
// algorithm's block matches no entry.
constexpr PemKeyType pemKeyTypes[] = {{"RSA", "RSA PRIVATE KEY"}, {"EC", "EC PRIVATE KEY"}};

const PemKeyType* keyTypeOf(const EVP_PKEY* key) {
  for (const PemKeyType& type : pemKeyTypes) {
    // A null key matches no type.
    if (key && EVP_PKEY_is_a(key, type.algorithm)) return &type;
  }
  return nullptr;
}

const PemKeyType* keyTypeOfBlock(const char* name) {
  for (const PemKeyType& type : pemKeyTypes) {
    if (std::strcmp(name, type.privateBlock) == 0) return &type;
  }
  return nullptr;
}

// A key of `algorithm` from its type-specific DER (PKCS#1 for RSA, SEC 1
// ECPrivateKey for EC).
PkeyPtr decodeDer(const unsigned char* der, std::size_t length, int selection, const char* algorithm) {
  EVP_PKEY* raw = nullptr;
  DecoderCtxPtr ctx(
      OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", algorithm, selection, osslLibCtx(), nullptr));
  if (!ctx) return nullptr;
  const unsigned char* p = der;
  std::size_t left = length;
  if (!OSSL_DECODER_from_data(ctx.get(), &p, &left)) {
    EVP_PKEY_free(raw);
    return nullptr;
  }
  PkeyPtr key(raw);
  // The decoder may return a key of another algorithm than asked for; such a key is refused.
  if (!key || !EVP_PKEY_is_a(key.get(), algorithm)) return nullptr;
  return key;
}

}  // namespace

bool pemEncodePrivateKey(EVP_PKEY* key, const char* passphrase, std::size_t passphraseLength, std::string& pem) {
  const PemKeyType* keyType = keyTypeOf(key);
  // The limit equals the 1024-byte buffer that pemDecodePrivateKey offers its callback, so a
  // passphrase accepted here can be given back when reading.
  if (!keyType || passphraseLength > 1024) return false;
  unsigned char* rawDer = nullptr;
  // The DER is copied into SecretBytes and OpenSSL's buffer cleared at once, so the plain key
  // lives only in that buffer.
  int derLength = i2d_PrivateKey(key, &rawDer);  // PKCS#1 RSAPrivateKey, SEC 1 ECPrivateKey
  if (derLength <= 0) return false;
  SecretBytes der(static_cast<std::size_t>(derLength));
  std::memcpy(der.bytes().data(), rawDer, der.bytes().size());
  OPENSSL_clear_free(rawDer, der.bytes().size());

  CipherPtr cipher(EVP_CIPHER_fetch(osslLibCtx(), "DES-CBC", nullptr));
  if (!cipher) return false;
  unsigned char iv[EVP_MAX_IV_LENGTH];
  int ivLength = EVP_CIPHER_get_iv_length(cipher.get());
  // deriveKey reads eight salt bytes from `iv`, so a shorter IV is refused.
  if (ivLength < 8 || RAND_bytes_ex(osslLibCtx(), iv, static_cast<std::size_t>(ivLength), 0) != 1) return false;
  SecretBytes cipherKey(static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher.get())));
  if (!deriveKey(cipher.get(), iv, reinterpret_cast<const unsigned char*>(passphrase),
                 static_cast<int>(passphraseLength), cipherKey)) {
    return false;
  }
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // Room for one block of padding: a 1190-byte DER is padded to 1192 bytes with DES's 8-byte
  // block.
  std::vector<unsigned char> sealed(der.bytes().size() + static_cast<std::size_t>(EVP_MAX_BLOCK_LENGTH));
  int n1 = 0, n2 = 0;
  if (!ctx || !EVP_EncryptInit_ex2(ctx.get(), cipher.get(), cipherKey.bytes().data(), iv, nullptr) ||
      !EVP_EncryptUpdate(ctx.get(), sealed.data(), &n1, der.bytes().data(), static_cast<int>(der.bytes().size())) ||
      !EVP_EncryptFinal_ex(ctx.get(), sealed.data() + n1, &n2)) {
    return false;
  }
  // The IV is written as upper-case hex, 16 characters for DES-CBC's 8 bytes, which
  // pemDecodePrivateKey reads back from the same header.
  std::string header = "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-CBC," + toHex(iv, static_cast<std::size_t>(ivLength)) + "\n";
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || !PEM_write_bio(out.get(), keyType->privateBlock, header.c_str(), sealed.data(), n1 + n2)) return false;
  char* text = nullptr;
  long size = BIO_get_mem_data(out.get(), &text);
  // The text lies in the BIO's buffer, so it is copied before `out` is freed.
  pem.assign(text, static_cast<std::size_t>(size));
  return true;
}

// PKCS#8 forms ("PRIVATE KEY", "ENCRYPTED PRIVATE KEY"), which OpenSSL's
// decoders read in the module's context.
PkeyPtr decodePkcs8Pem(const std::string& pem, pem_password_cb* callback, void* userdata) {
  EVP_PKEY* raw = nullptr;
  DecoderCtxPtr ctx(OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", nullptr, nullptr, EVP_PKEY_KEYPAIR, osslLibCtx(), nullptr));
  if (!ctx || (callback && !OSSL_DECODER_CTX_set_pem_password_cb(ctx.get(), callback, userdata))) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pem.data());
  std::size_t left = pem.size();
  if (!OSSL_DECODER_from_data(ctx.get(), &p, &left)) {
    EVP_PKEY_free(raw);
    return nullptr;
  }
  PkeyPtr key(raw);
  // A PKCS#8 key of another algorithm than RSA or EC is refused.
  if (!keyTypeOf(key.get())) return nullptr;
  return key;
}

PkeyPtr pemDecodePrivateKey(const std::string& pem, pem_password_cb* callback, void* userdata) {
  PemBlock block;
  if (!readPem(pem, block)) return nullptr;
  if (std::strcmp(block.name, "PRIVATE KEY") == 0 || std::strcmp(block.name, "ENCRYPTED PRIVATE KEY") == 0) {
    // The whole text is passed again, since OpenSSL's decoder parses and, when needed, decrypts
    // the PKCS#8 block itself.
    return decodePkcs8Pem(pem, callback, userdata);
  }
  const PemKeyType* keyType = keyTypeOfBlock(block.name);
  if (!keyType) return nullptr;
  std::string header = block.header ? block.header : "";
  // Without "Proc-Type: 4,ENCRYPTED" the block's body is taken as plain DER.
  if (header.find("Proc-Type: 4,ENCRYPTED") == std::string::npos) {
    return decodeDer(block.data, static_cast<std::size_t>(block.length), EVP_PKEY_KEYPAIR, keyType->algorithm);
  }
  // DEK-Info: <cipher>,<hex IV>
  std::size_t at = header.find("DEK-Info: ");
  if (at == std::string::npos) return nullptr;
  std::size_t comma = header.find(',', at);
  std::size_t end = header.find_first_of("\r\n", at);
  // The comma must lie on the DEK-Info line itself, not on a later one.
  if (comma == std::string::npos || (end != std::string::npos && comma > end)) return nullptr;
  // 10 is the length of "DEK-Info: "; "DEK-Info: DES-CBC,<hex>" gives "DES-CBC". The name comes
  // from the file, so any cipher the library context can fetch is used.
  std::string cipherName = header.substr(at + 10, comma - at - 10);
  std::vector<unsigned char> iv;
  if (!fromHex(header.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1), iv)) {
    return nullptr;
  }
  CipherPtr cipher(EVP_CIPHER_fetch(osslLibCtx(), cipherName.c_str(), nullptr));
  // The IV must fit the cipher exactly and hold the eight salt bytes that deriveKey reads.
  if (!cipher || iv.size() < 8 || static_cast<int>(iv.size()) != EVP_CIPHER_get_iv_length(cipher.get())) {
    return nullptr;
  }
  SecretBytes pass(1024);
  // The callback gets the 1024-byte buffer with rwflag 0 for reading; no callback, or a length of
  // 0 or less, fails.
  int passLength = callback ? callback(reinterpret_cast<char*>(pass.bytes().data()), 1024, 0, userdata) : 0;
  if (passLength <= 0) return nullptr;
  SecretBytes cipherKey(static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher.get())));
  if (!deriveKey(cipher.get(), iv.data(), pass.bytes().data(), passLength, cipherKey)) return nullptr;
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // Decryption never yields more than the input; the extra block only leaves the room
  // EVP_DecryptUpdate may need.
  SecretBytes plain(static_cast<std::size_t>(block.length) + static_cast<std::size_t>(EVP_MAX_BLOCK_LENGTH));
  int n1 = 0, n2 = 0;
  if (!ctx || !EVP_DecryptInit_ex2(ctx.get(), cipher.get(), cipherKey.bytes().data(), iv.data(), nullptr) ||
      !EVP_DecryptUpdate(ctx.get(), plain.bytes().data(), &n1, block.data, static_cast<int>(block.length)) ||
      !EVP_DecryptFinal_ex(ctx.get(), plain.bytes().data() + n1, &n2)) {
    return nullptr;  // wrong passphrase (bad padding) or damaged file
  }
  // n1 + n2 is the plaintext length once the padding is removed.
  return decodeDer(plain.bytes().data(), static_cast<std::size_t>(n1 + n2), EVP_PKEY_KEYPAIR, keyType->algorithm);
}

bool pemEncodePublicKey(EVP_PKEY* key, std::string& pem) {
  const PemKeyType* keyType = keyTypeOf(key);
  if (!keyType) return false;
  const bool rsa = std::strcmp(keyType->algorithm, "RSA") == 0;
  // RSA: PKCS#1 RSAPublicKey; EC: SubjectPublicKeyInfo.
  const char* structure = rsa ? "type-specific" : "SubjectPublicKeyInfo";
  const std::string begin = rsa ? "-----BEGIN RSA PUBLIC KEY-----" : "-----BEGIN PUBLIC KEY-----";
  EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", structure, nullptr));
  unsigned char* data = nullptr;
  std::size_t length = 0;
  if (!ctx || !OSSL_ENCODER_to_data(ctx.get(), &data, &length)) return false;
  pem.assign(reinterpret_cast<char*>(data), length);
  OPENSSL_free(data);
  // False unless the encoder wrote the expected first line: "RSA PUBLIC KEY" for RSA, "PUBLIC KEY"
  // for EC. `pem` keeps the text even then.
  return pem.compare(0, begin.size(), begin) == 0;
}

PkeyPtr pemDecodePublicKey(const std::string& pem) {
  PemBlock block;
  if (!readPem(pem, block)) return nullptr;
  if (std::strcmp(block.name, "RSA PUBLIC KEY") == 0) {
    return decodeDer(block.data, static_cast<std::size_t>(block.length), EVP_PKEY_PUBLIC_KEY, "RSA");
  }
  if (std::strcmp(block.name, "PUBLIC KEY") != 0) return nullptr;
  const unsigned char* p = block.data;
  PkeyPtr key(d2i_PUBKEY_ex(nullptr, &p, block.length, osslLibCtx(), nullptr));
  // A "PUBLIC KEY" block holding an RSA key is refused, since RSA public keys are read only as
  // "RSA PUBLIC KEY".
  if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return nullptr;
  return key;
}

}  // namespace zud
