// C_GenerateKeyPair: a new RSA key pair (CKM_RSA_PKCS_KEY_PAIR_GEN, public
// exponent 65537) or EC key pair (CKM_EC_KEY_PAIR_GEN on P-256, P-384 or
// P-521) stored in the token as its private key file, encrypted under the
// session's PIN, and its public key file, both named by the pair's
// mnemonic, and published as two objects that share that mnemonic, the
// label and the id of the public template. EC keys are listed in the EC key
// indexes.
//
// A pair is published whole or not at all: when a step after the private
// key file fails, what was written and entered so far is taken back, so no
// key file stays behind without its index entry and no handle is returned
// for objects that a later load would not find.
#include <string>

#include "common/ec_key.h"
#include "common/trace.h"
#include "module/core/entry_guard.h"
#include "module/core/key_use.h"
#include "module/core/keypair_template.h"
#include "module/core/login.h"
#include "module/core/module_state.h"
#include "module/core/object_publish.h"
#include "module/core/session_slot.h"
#include "module/core/token_write.h"
#include "module/store/object_cache.h"
#include "module/store/object_files.h"
#include "module/store/object_names.h"
#include "module/store/pin.h"

namespace zud {
namespace {

struct GenerateRequest {
  CK_MECHANISM_PTR mechanism;
  CK_ATTRIBUTE_PTR publicTemplate;
  CK_ULONG publicCount;
  CK_ATTRIBUTE_PTR privateTemplate;
  CK_ULONG privateCount;
  CK_OBJECT_HANDLE_PTR publicKey;
  CK_OBJECT_HANDLE_PTR privateKey;
};

// The sessions of a token that the user is logged in to see the new pair
// (a pair is generated only during a login); the SO's session does not.
bool visibleAfterGeneration(const Token& token, const ObjectRecord&) { return tokUserLoggedIn(token); }

// What to generate: an RSA modulus size or an EC curve.
struct KeyShape {
  CK_KEY_TYPE keyType = CKK_RSA;
  unsigned bits = 0;
  const EcCurve* curve = nullptr;
};

PkeyPtr generate(const KeyShape& shape) {
  return shape.keyType == CKK_EC ? ecGenerate(*shape.curve) : rsaGenerate(shape.bits);
}

// The argument checks, in their order, up to the size or curve of the key.
CK_RV checkRequest(const GenerateRequest& r, const SessionEntry& session, KeyPairTemplate& scanned, KeyShape& shape) {
  if (r.publicCount == 0 || r.privateCount == 0) return CKR_TEMPLATE_INCOMPLETE;
  if (!r.mechanism || !r.publicTemplate || !r.privateTemplate || !r.publicKey || !r.privateKey) {
    return CKR_ARGUMENTS_BAD;
  }
  if (r.mechanism->mechanism == CKM_EC_KEY_PAIR_GEN) {
    shape.keyType = CKK_EC;
  } else if (r.mechanism->mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) {
    return CKR_MECHANISM_INVALID;
  }
  if (!r.mechanism->pParameter && r.mechanism->ulParameterLen) return CKR_MECHANISM_PARAM_INVALID;
  CK_RV rv = keyPairScan(shape.keyType, r.publicTemplate, r.publicCount, r.privateTemplate, r.privateCount, scanned);
  if (rv != CKR_OK) return rv;
  rv = sesCheckKeyWriteLogin(session);
  if (rv != CKR_OK) return rv;
  return shape.keyType == CKK_EC ? keyPairCurve(scanned, shape.curve) : keyPairBits(scanned, shape.bits);
}

// Takes a published key back out of the token's mainList and the objects
// its sessions see, and, unless a file of its name was there before this call
// (then its index entry was too), out of the index and the token directory.
void withdrawKey(SessionEntry& session, SlotEntry& slot, const ObjectRecord& record, ObjectFile file) {
  objWithdraw(slot, record.handle);
  if (file == ObjectFile::existedBefore) return;
  idxDeleteObject(session.token->store.tokenIndex, record);
  remove_object_file(record);
}

CK_RV generateKeyPair(CK_SESSION_HANDLE hSession, const GenerateRequest& r) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  SessionEntry* session = nullptr;
  SlotEntry* slot = nullptr;
  if (CK_RV rv = sesResolve(hSession, session, slot)) return rv;
  if (slotTokenWriteProtected(*slot)) return CKR_TOKEN_WRITE_PROTECTED;
  KeyPairTemplate scanned;
  KeyShape shape;
  if (CK_RV rv = checkRequest(r, *session, scanned, shape)) return rv;

  // The generation, seconds long for large keys, runs outside the module
  // lock; the session is looked up again afterwards, since another thread
  // may have closed it or logged it out meanwhile.
  const std::uint64_t serial = session->serial;
  PkeyPtr key = ModuleUnlocked().run([&shape] { return generate(shape); });
  if (!sesSameSession(hSession, serial)) return CKR_SESSION_CLOSED;
  // The files and index entries are written under the token's write lock,
  // and only while the session's PIN is still the token's.
  TokenWrite write;
  if (CK_RV rv = write.begin(hSession, session, slot)) return rv;
  if (!session->token->loggedIn) return CKR_USER_NOT_LOGGED_IN;
  const char* directory = session->token->store.tokenIndex.directory;
  if (CK_RV rv = sesCheckPinCurrent(*slot, *session)) return rv;
  char mnemonic[mnemonicSize];
  if (!key || !nameForKey(directory, key.get(), sesPin(*session), mnemonic)) return CKR_FUNCTION_FAILED;
  trace(1, "      the hash is %s\n", mnemonic);
  const ObjectFile privateFile = objFileBefore(directory, mnemonic, objTypePrivateKey);
  const ObjectFile publicFile = objFileBefore(directory, mnemonic, objTypePublicKey);
  {
    PinScope pin(sesPin(*session));
    if (CK_RV rv = write_private_key(key.get(), directory, mnemonic, pinCurrent())) return rv;
  }
  ObjectRecord privateRecord = buildDescriptor(*session, getNewHandle(), mnemonic, scanned.label, scanned.id,
                                               objTypePrivateKey, std::string(), {});
  privateRecord.keyType = shape.keyType;
  if (CK_RV rv = write_public_key(key.get(), directory, mnemonic)) {
    if (privateFile == ObjectFile::madeNow) remove_object_file(privateRecord);
    return rv;
  }
  ObjectRecord publicRecord = buildDescriptor(*session, getNewHandle(), mnemonic, scanned.label, scanned.id,
                                              objTypePublicKey, std::string(), {});
  publicRecord.keyType = shape.keyType;
  if (CK_RV rv = objPublish(*session, privateRecord, privateFile, visibleAfterGeneration)) {
    if (publicFile == ObjectFile::madeNow) remove_object_file(publicRecord);
    return rv;
  }
  if (CK_RV rv = objPublish(*session, publicRecord, publicFile, visibleAfterGeneration)) {
    withdrawKey(*session, *slot, privateRecord, privateFile);
    return rv;
  }
  // The new key is ready to sign at once, as a key created is: its file is
  // read back into the cache with the PIN it was written under.
  {
    PinScope pin(sesPin(*session));
    if (CACHE_add_private_key(&session->token->cache, privateRecord, nullptr) != CKR_OK) {
      trace(1, "\tthe new private key %s is not cached\n", mnemonic);
    }
  }
  *r.privateKey = privateRecord.handle;
  *r.publicKey = publicRecord.handle;
  return CKR_OK;
}

}  // namespace
}  // namespace zud

extern "C" CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_ATTRIBUTE_PTR pPublicKeyTemplate, CK_ULONG ulPublicKeyAttributeCount,
                                   CK_ATTRIBUTE_PTR pPrivateKeyTemplate, CK_ULONG ulPrivateKeyAttributeCount,
                                   CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey) {
  const zud::GenerateRequest request{pMechanism,          pPublicKeyTemplate, ulPublicKeyAttributeCount,
                                     pPrivateKeyTemplate, ulPrivateKeyAttributeCount, phPublicKey,
                                     phPrivateKey};
  const auto arguments = std::tie(hSession, pMechanism, pPublicKeyTemplate, ulPublicKeyAttributeCount,
                                  pPrivateKeyTemplate, ulPrivateKeyAttributeCount, phPublicKey, phPrivateKey);
  return zud::entryPoint("C_GenerateKeyPair", arguments, [&] { return zud::generateKeyPair(hSession, request); });
}
