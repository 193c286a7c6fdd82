/*
 * Runs the life of a session's one cryptographic operation. opInit checks the mechanism, its
 * parameters and, for key operations, the key, then moves a fully built Operation into the
 * session; opStartDigest does the same for a digest alone. Each later call goes through opResume,
 * which re-finds the key by its handle, and ends the operation on failure through opEnd. opUpdate
 * feeds the running digest outside the module lock through opRunUnlocked. opSignedBytes then picks
 * either the raw data or that digest as the input to sign or verify.
 */
#include "module/core/operation.h"

#include <algorithm>

#include "common/trace.h"
#include "module/core/key_use.h"
#include "module/core/module_state.h"
#include "module/core/token.h"
#include "module/store/attribute_read.h"
#include "module/store/object_cache.h"

namespace zud {
namespace {

// What opInit asks of the mechanism and key for each kind: the mechanism's function flag, the
// key's class, and the attribute that must be CK_TRUE on the key.
struct KindTraits {
  CK_FLAGS function;           // the mechanism flag the operation needs
  CK_OBJECT_CLASS keyClass;    // the class of its key
  CK_ATTRIBUTE_TYPE usage;     // the flag that allows the key this use
};

KindTraits traitsOf(OpKind kind) {
  switch (kind) {
    case OpKind::encrypt: return {CKF_ENCRYPT, CKO_PUBLIC_KEY, CKA_ENCRYPT};
    case OpKind::decrypt: return {CKF_DECRYPT, CKO_PRIVATE_KEY, CKA_DECRYPT};
    case OpKind::sign: return {CKF_SIGN, CKO_PRIVATE_KEY, CKA_SIGN};
    case OpKind::verify: return {CKF_VERIFY, CKO_PUBLIC_KEY, CKA_VERIFY};
    // The digest path of opInit never calls checkKey, so only CKF_DIGEST is used from this row
    // there.
    default: return {CKF_DIGEST, CKO_VENDOR_DEFINED, 0};
  }
}

// One attribute of a key object, as attribute reading answers it; the
// class, key type and usage flags need none of the object's files. The
// value keeps its preset when the attribute does not apply.
template <class Value>
Value keyAttribute(const ObjectRecord& object, CK_ATTRIBUTE_TYPE type, Value preset) {
  // Reads into a local of exactly the asked type. A failed read, or an answer of another length,
  // falls back to the preset. In checkKey the presets fail their checks: a usage flag that cannot
  // be read counts as CK_FALSE.
  Value value = preset;
  CK_ATTRIBUTE attribute{type, &value, sizeof value};
  if (attrRead(object, AttributeSources{}, attribute) != CKR_OK || attribute.ulValueLen != sizeof value) return preset;
  return value;
}

// A new reference to the key of an object: a private key from its token's
// cache, decrypted there at its first use (tokPrivateKey); a public key from
// that cache, its file, or the certificate of its pair.
CK_RV objectKey(Token& token, const ObjectRecord& object, PkeyPtr& key) {
  Cache* cache = &token.cache;
  EVP_PKEY* found = nullptr;
  if (object.type == objTypePrivateKey) {
    // Private keys come only from the token's cache, decrypted on first use.
    if (CK_RV rv = tokPrivateKey(token, object, &found)) return rv;
  } else if (!CACHE_get_public_key_by_mnemonic(cache, object, &found) &&
             CACHE_add_public_key(cache, object, &found) != CKR_OK) {
    // Neither the cache nor the key's own file gave a public key, so the key is taken from the
    // certificate of the pair.
    X509* certificate = nullptr;
    if (!CACHE_get_certificate_by_mnemonic(cache, object, &certificate) &&
        CACHE_add_certificate(cache, object, &certificate) != CKR_OK) {
      return CKR_DEVICE_ERROR;
    }
    // X509_get_pubkey returns a reference of its own, so no up_ref is needed here.
    key.reset(X509_get_pubkey(certificate));
    return key ? CKR_OK : CKR_DEVICE_ERROR;
  }
  // The cache keeps its reference; the up_ref gives `key` one it frees on its own.
  if (!found || EVP_PKEY_up_ref(found) != 1) return CKR_DEVICE_ERROR;
  key.reset(found);
  return CKR_OK;
}

// The key checks of opInit, in their order; `key` is then the key itself.
CK_RV checkKey(SessionEntry& session, const Operation& operation, CK_OBJECT_HANDLE hKey, PkeyPtr& key) {
  const KindTraits traits = traitsOf(operation.kind);
  // Login is checked before the handle, so a logged-out caller learns nothing about which handles
  // exist.
  if (!sesMayUseKeys(session)) return CKR_USER_NOT_LOGGED_IN;
  ObjectNode* node = getObject(session.token->objects, hKey);
  if (!node) return CKR_KEY_HANDLE_INVALID;
  const ObjectRecord& object = node->object;
  if (keyAttribute<CK_OBJECT_CLASS>(object, CKA_CLASS, CKO_VENDOR_DEFINED) != traits.keyClass ||
      keyAttribute<CK_KEY_TYPE>(object, CKA_KEY_TYPE, CKK_VENDOR_DEFINED) != operation.mechanism->keyType) {
    return CKR_KEY_TYPE_INCONSISTENT;
  }
  if (keyAttribute<CK_BBOOL>(object, traits.usage, CK_FALSE) != CK_TRUE) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  if (CK_RV rv = objectKey(*session.token, object, key)) return rv;
  // The size is read from the key itself. With a 1024 to 4096 range, a 512-bit key gives
  // CKR_KEY_SIZE_RANGE.
  const CK_ULONG bits = static_cast<CK_ULONG>(EVP_PKEY_get_bits(key.get()));
  if (bits < operation.mechanism->minKeyBits || bits > operation.mechanism->maxKeyBits) return CKR_KEY_SIZE_RANGE;
  // The salt requested for PSS must fit within what mechPssMaxSalt allows for this key size and
  // hash size.
  if (operation.mechanism->scheme == MechScheme::rsaPss &&
      static_cast<long>(operation.params.saltLength) > mechPssMaxSalt(bits, operation.params.hash->size)) {
    return CKR_MECHANISM_PARAM_INVALID;
  }
  return CKR_OK;
}

// Fetches the digests the operation's mechanism and parameters name, and
// starts the running digest of hash-and-sign and digest mechanisms.
CK_RV prepareDigests(Operation& operation) {
  // A hash-and-sign mechanism's own hash wins; otherwise the PSS or OAEP parameter hash is used,
  // if there is one.
  const HashInfo* hash = operation.mechanism->hash ? operation.mechanism->hash : operation.params.hash;
  if (hash && !(operation.md = mechFetchDigest(*hash))) return CKR_FUNCTION_FAILED;
  if (operation.params.mgf && !(operation.mgf = mechFetchDigest(*operation.params.mgf))) return CKR_FUNCTION_FAILED;
  // Only mechanisms with their own hash get a running digest; PSS or OAEP without one use `md`
  // only for padding.
  if (operation.mechanism->hash && !(operation.running = digestStart(operation.md.get()))) return CKR_FUNCTION_FAILED;
  return CKR_OK;
}

// The mechanism by name with the parameters it was given: hashes, MGF1,
// salt and label lengths (never a label's bytes).
void traceMechanismParameters(const MechanismRow& row, const MechParams& params) {
  const unsigned long salt = params.saltLength, label = params.label.size();
  switch (row.scheme) {
    case MechScheme::rsaPss:
      trace(1, "\tmechanism %s: hash %s, MGF1 %s, salt %lu bytes\n", row.name, params.hash->name,
            params.mgf->mgfName, salt);
      break;
    case MechScheme::rsaOaep:
      trace(1, "\tmechanism %s: hash %s, MGF1 %s, label %lu bytes\n", row.name, params.hash->name,
            params.mgf->mgfName, label);
      break;
    default:
      trace(1, "\tmechanism %s\n", row.name);
  }
}

// True for mechanisms with no hash of their own, such as raw RSA: they take only single-part
// calls.
bool singlePartOnly(const Operation& operation) {
  return operation.kind != OpKind::digest && !operation.mechanism->hash;
}

}  // namespace

void traceMechanismAndKey(const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey) {
  if (pMechanism) {
    trace(1, "\tmechanism %ld\n", static_cast<long>(pMechanism->mechanism));
    trace(1, "\tpPapameter %p\n", pMechanism->pParameter);
    trace(1, "\tulParameterLen %ld\n", static_cast<long>(pMechanism->ulParameterLen));
  }
  trace(1, "\thKey %ld\n", static_cast<long>(hKey));
}

CK_RV opInit(CK_SESSION_HANDLE hSession, OpKind kind, const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey) {
  if (kind == OpKind::digest) {
    if (pMechanism) trace(1, "mechanism is %ld\n", static_cast<long>(pMechanism->mechanism));
  } else {
    traceMechanismAndKey(pMechanism, hKey);
  }
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pMechanism) return CKR_ARGUMENTS_BAD;
  SessionEntry* session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  // A session holds one operation at a time; the one in progress is left as it was.
  if (session->operation.kind != OpKind::none) return CKR_OPERATION_ACTIVE;
  // Built locally and moved into the session only after every check passes, so a failed init
  // leaves no operation behind.
  Operation operation;
  operation.kind = kind;
  operation.mechanism = mechFind(pMechanism->mechanism);
  if (!operation.mechanism || !(operation.mechanism->functions & traitsOf(kind).function)) {
    trace(1, "\tthe mechanism is not offered for this function\n");
    return CKR_MECHANISM_INVALID;
  }
  if (CK_RV rv = operation.mechanism->checkParameters(*operation.mechanism, *pMechanism, operation.params)) {
    trace(1, "\tmechanism %s: parameters refused\n", operation.mechanism->name);
    return rv;
  }
  traceMechanismParameters(*operation.mechanism, operation.params);
  if (kind != OpKind::digest) {
    PkeyPtr key;
    if (CK_RV rv = checkKey(*session, operation, hKey, key)) return rv;
    // Only the handle is kept; the key is dropped here and fetched again on every opResume.
    operation.key = hKey;
  }
  if (CK_RV rv = prepareDigests(operation)) return rv;
  session->operation = std::move(operation);
  return CKR_OK;
}

CK_RV opStartDigest(SessionEntry& session, CK_MECHANISM_TYPE mechanism) {
  Operation operation;
  operation.kind = OpKind::digest;
  operation.mechanism = mechFind(mechanism);
  if (!operation.mechanism) return CKR_MECHANISM_INVALID;
  if (CK_RV rv = prepareDigests(operation)) return rv;
  session.operation = std::move(operation);
  return CKR_OK;
}

CK_RV opResume(CK_SESSION_HANDLE hSession, OpKind kind, OpStep step, SessionEntry*& session, PkeyPtr* key) {
  if (!moduleInitialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  session = sesFindEntryBySessionHandle(hSession);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  Operation& operation = session->operation;
  // The returns up to here leave the operation untouched; the failures below end it.
  if (operation.kind != kind) return CKR_OPERATION_NOT_INITIALIZED;
  // `busy` is set by opRunUnlocked while another call's work runs outside the lock.
  if (operation.busy) return CKR_OPERATION_ACTIVE;
  CK_RV rv = CKR_OK;
  if (step == OpStep::single && operation.multiPart) {
    rv = CKR_OPERATION_ACTIVE;
  } else if (step != OpStep::single && singlePartOnly(operation)) {
    rv = CKR_FUNCTION_NOT_SUPPORTED;
  } else if (key) {
    ObjectNode* node = getObject(session->token->objects, operation.key);
    // The handle is looked up again because the object may have left the token since init.
    rv = node ? objectKey(*session->token, node->object, *key) : CKR_KEY_HANDLE_INVALID;
  }
  if (rv != CKR_OK) opEnd(*session);
  return rv;
}

bool opAnswerLength(const CK_BYTE* out, CK_ULONG_PTR outLength, std::size_t needed, CK_RV& rv) {
  // With 256 bytes needed: a null `out` gives CKR_OK, and a 128-byte buffer gives
  // CKR_BUFFER_TOO_SMALL; both set the length to 256. Otherwise it returns false and leaves `rv`
  // unchanged.
  const bool answered = !out || *outLength < needed;
  if (answered) rv = out ? CKR_BUFFER_TOO_SMALL : CKR_OK;
  if (answered) *outLength = needed;
  return answered;
}

void opEnd(SessionEntry& session) { session.operation = Operation{}; }

CK_RV opUpdate(CK_SESSION_HANDLE hSession, OpKind kind, const CK_BYTE* pPart, CK_ULONG ulPartLen) {
  // Checked before opResume, so bad arguments leave the operation as it was.
  if (!pPart && ulPartLen) return CKR_ARGUMENTS_BAD;
  trace(1, "\tpart of %lu bytes\n", static_cast<unsigned long>(ulPartLen));
  if (ulPartLen) traceDump(pPart, static_cast<long>(std::min<CK_ULONG>(ulPartLen, 64)), 1);
  SessionEntry* session = nullptr;
  if (CK_RV rv = opResume(hSession, kind, OpStep::update, session, nullptr)) return rv;
  return opRunUnlocked(hSession, *session, [&](Operation& operation) {
    // Marks an update as run, so a later single-part call on this operation gets
    // CKR_OPERATION_ACTIVE.
    operation.multiPart = true;
    const bool added = digestAdd(operation.running.get(), pPart, ulPartLen);
    // `keep` follows success, so a failed digestAdd ends the operation.
    return OpResult{added ? CKR_OK : CKR_FUNCTION_FAILED, added};
  });
}

bool opSignedBytes(Operation& operation, bool single, const CK_BYTE* data, CK_ULONG length, unsigned char* hash,
                   const unsigned char*& bytes, std::size_t& bytesLength) {
  bytes = data;
  bytesLength = length;
  // Without a running digest, the signed bytes are the caller's data, unchanged.
  if (!operation.running) return true;
  bytes = hash;
  // A single-part call adds its data first; after updates, only the finish runs. digestFinish sets
  // `bytesLength` to the digest's length.
  return (!single || digestAdd(operation.running.get(), data, length)) &&
         digestFinish(operation.running.get(), hash, &bytesLength);
}

}  // namespace zud
