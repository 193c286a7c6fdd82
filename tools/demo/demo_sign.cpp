/*
 * Generates an RSA key pair on the token, hashes a fixed message with the module's SHA-1, and
 * signs that raw hash with CKM_RSA_PKCS. It writes the message, hash, signature and an ASN.1
 * generator text of the public key into the given directory. The modulus and exponent for that
 * text are read back through the module. Each Cryptoki call is printed with the name of its return
 * code, and the first failure ends the walk.
 */
#include "tools/demo/demo_sign.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/ck_names.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

bool step(const char* name, CK_RV rv) {
  std::printf("%-28s %s\n", name, zud::ckrName(rv));
  return rv == CKR_OK;
}

bool writeBytes(const std::string& path, const void* bytes, std::size_t length) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes, 1, length, f) == length;
  // The file is closed in every case; the result is false if the write came up short or the close
  // failed.
  return std::fclose(f) == 0 && ok;
}

std::string hex(const Bytes& bytes) {
  std::string out;
  char two[3];
  for (CK_BYTE b : bytes) {
    // Two uppercase hex digits per byte: {0x01, 0x00, 0x01} gives "010001", the form that
    // INTEGER:0x takes.
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

// An attribute of a key read with its length first.
Bytes attribute(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE a{type, nullptr, 0};
  // The first call, with a null pointer, only fills ulValueLen. An unavailable or failing
  // attribute yields an empty vector.
  if (p11->C_GetAttributeValue(session, key, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
  Bytes value(a.ulValueLen);
  a.pValue = value.data();
  if (p11->C_GetAttributeValue(session, key, &a, 1) != CKR_OK) return {};
  return value;
}

// The SubjectPublicKeyInfo of the key, as an ASN.1 generator text.
std::string publicKeyConfig(const Bytes& modulus, const Bytes& exponent) {
  // BITWRAP puts the modulus-and-exponent sequence inside a BIT STRING, as SubjectPublicKeyInfo
  // lays it out.
  return "asn1=SEQUENCE:info\n[info]\nalgorithm=SEQUENCE:algorithm\nkey=BITWRAP,SEQUENCE:key\n"
         "[algorithm]\noid=OID:rsaEncryption\nparameters=NULL\n[key]\nn=INTEGER:0x" +
         hex(modulus) + "\ne=INTEGER:0x" + hex(exponent) + "\n";
}

}  // namespace

bool demoSign(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const std::string& directory) {
  CK_MECHANISM generation{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
  CK_ULONG bits = 2048;
  CK_BBOOL yes = CK_TRUE;
  // sizeof label - 1 leaves out the terminating zero, so the label is the four bytes "demo".
  char label[] = "demo";
  CK_ATTRIBUTE publicTemplate[] = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                   {CKA_MODULUS_BITS, &bits, sizeof bits},
                                   {CKA_VERIFY, &yes, sizeof yes},
                                   {CKA_LABEL, label, sizeof label - 1}};
  CK_ATTRIBUTE privateTemplate[] = {{CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_SIGN, &yes, sizeof yes}};
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
  if (!step("C_GenerateKeyPair", p11->C_GenerateKeyPair(session, &generation, publicTemplate, 4, privateTemplate, 2,
                                                        &publicKey, &privateKey))) {
    return false;
  }
  std::printf("  keys %lu, %lu       RSA 2048, label \"demo\"\n", publicKey, privateKey);

  std::string message = "Signed by the zudP11 demo";
  CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
  Bytes hash(20);
  CK_ULONG hashLength = hash.size();
  if (!step("C_DigestInit", p11->C_DigestInit(session, &sha1)) ||
      !step("C_DigestUpdate", p11->C_DigestUpdate(session, reinterpret_cast<CK_BYTE_PTR>(&message[0]),
                                                  message.size())) ||
      !step("C_DigestFinal", p11->C_DigestFinal(session, hash.data(), &hashLength))) {
    return false;
  }
  // CKM_RSA_PKCS pads and signs the 20 hash bytes exactly as given, with no DigestInfo around
  // them.
  CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
  CK_ULONG signatureLength = 0;
  // This C_Sign passes a null buffer to learn the length (256 bytes for a 2048-bit key). The
  // operation stays active, so the next call does the signing.
  if (!step("C_SignInit", p11->C_SignInit(session, &pkcs, privateKey)) ||
      !step("C_Sign (length)", p11->C_Sign(session, hash.data(), hash.size(), nullptr, &signatureLength))) {
    return false;
  }
  Bytes signature(signatureLength);
  if (!step("C_Sign", p11->C_Sign(session, hash.data(), hash.size(), signature.data(), &signatureLength))) {
    return false;
  }
  std::printf("  signature         %lu bytes over SHA-1 %s\n", signatureLength, hex(hash).c_str());

  const std::string config =
      publicKeyConfig(attribute(p11, session, publicKey, CKA_MODULUS), attribute(p11, session, publicKey,
                                                                                  CKA_PUBLIC_EXPONENT));
  // && stops at the first file that cannot be written.
  return writeBytes(directory + "/message", message.data(), message.size()) &&
         writeBytes(directory + "/message.sha1", hash.data(), hash.size()) &&
         writeBytes(directory + "/message.sig", signature.data(), signatureLength) &&
         writeBytes(directory + "/public.cnf", config.data(), config.size());
}
