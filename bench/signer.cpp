/*
 * Sets up and drives the token that a signing benchmark uses. writeSignerToken lays out one RSA
 * pair on disk and returns its configuration line. startSignerToken writes that line as the only
 * entry of zudP11.cfg, points ZUDP11PATH at it and initialises the module. openSigner then fills a
 * Signer with a logged-in session and the pair's handles, and signOnce runs one CKM_RSA_PKCS
 * signature through them. The file and the variable must exist before C_Initialize.
 */
#include "bench/signer.h"

#include <stdlib.h>

#include "tests/support/module_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/test_pki.h"
#include "tests/support/token_builder.h"

namespace zudbench {

std::string writeSignerToken(const std::string& directory, const std::string& id, EVP_PKEY* key) {
  zudtest::TokenBuilder token(directory);
  token.addPrivateKey(key, signerPin, "bench");
  token.addPublicKey(key, "bench");
  // The trailing newline lets several tokens' lines be concatenated into one zudP11.cfg.
  return "TOKID=" + id + ",TOKPATH=" + directory + "\n";
}

bool openSigner(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, Signer& signer) {
  signer.p11 = p11;
  if (p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &signer.session) != CKR_OK) {
    return false;
  }
  // The PIN is copied because C_Login takes a non-const pointer.
  std::string pin = signerPin;
  CK_RV rv = p11->C_Login(signer.session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&pin[0]), pin.size());
  // A second session on a slot whose user is already logged in gets CKR_USER_ALREADY_LOGGED_IN,
  // which counts as success.
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return false;
  return zudtest::findKeyPair(p11, signer.session, signer.privateKey, signer.publicKey);
}

bool startSignerToken(const std::string& home, unsigned bits, zud::PkeyPtr& key, CK_SLOT_ID& slot) {
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  key = zudtest::makeRsaKey(bits);
  zudtest::writeFile(home + "/zudP11.cfg", writeSignerToken(home + "/t", "T", key.get()));
  CK_FUNCTION_LIST_PTR p11 = zudtest::moduleUnderTest().functions();
  CK_ULONG count = 1;
  // This Signer's session is never closed, so the slot stays logged in for the caller's later
  // sessions.
  Signer signer;
  return p11->C_Initialize(nullptr) == CKR_OK && p11->C_GetSlotList(CK_TRUE, &slot, &count) == CKR_OK &&
         count == 1 && openSigner(p11, slot, signer);
}

bool signOnce(const Signer& signer, const unsigned char* data, CK_ULONG length, unsigned char* signature,
              CK_ULONG& signatureLength) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  // C_Sign takes a non-const pointer but does not need to write the input.
  CK_BYTE_PTR input = const_cast<unsigned char*>(data);
  return signer.p11->C_SignInit(signer.session, &mechanism, signer.privateKey) == CKR_OK &&
         signer.p11->C_Sign(signer.session, input, length, signature, &signatureLength) == CKR_OK;
}

}  // namespace zudbench
