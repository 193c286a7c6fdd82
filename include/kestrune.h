/*
 * kestrune.h: the store library. The store tools reach the tokens only
 * through these functions. The library is a Cryptoki client: it loads one
 * module (by default the libzudVP11.so beside libKestrune.so, so every module
 * zudVP11 multiplexes; KESTRUNE_MODULE names another by path) and does every
 * token operation with Cryptoki calls.
 *
 * Results: 0 is success; any other result is one of the KESTRUNE_E_* codes
 * below. Each code is in 1..255 (the tools pass it on as their exit code)
 * and none equals a code the tools give themselves (1, 2, 5, 9, 13, 15, 17).
 *
 * Secrets (PINs, passwords, key components) are never logged or printed by
 * the library and are cleansed from its memory once used.
 */
#ifndef KESTRUNE_H
#define KESTRUNE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTRUNE_BUILD)
#define KESTRUNE_API __attribute__((visibility("default")))
#else
#define KESTRUNE_API
#endif

/* Result codes. */
enum {
  KESTRUNE_OK = 0,
  KESTRUNE_E_MODULE_LOAD = 20,        /* the Cryptoki module cannot be loaded or bound */
  KESTRUNE_E_MODULE_INIT = 21,        /* the module's C_Initialize failed */
  KESTRUNE_E_NOT_OPEN = 22,           /* storeOpen has not been called (or failed) */
  KESTRUNE_E_ARGUMENTS = 23,          /* a required argument is NULL or out of range */
  KESTRUNE_E_TOKEN_NOT_FOUND = 24,    /* no present token carries that label */
  KESTRUNE_E_SESSION = 25,            /* no session could be opened on the token */
  KESTRUNE_E_PIN_INCORRECT = 26,      /* the token refused the PIN */
  KESTRUNE_E_PIN_LOCKED = 27,         /* the token's PIN is locked */
  KESTRUNE_E_P12_PASSWORD = 28,       /* wrong password for the PKCS#12 file */
  KESTRUNE_E_P12_FORMAT = 29,         /* the file is not a PKCS#12 file */
  KESTRUNE_E_P12_CONTENT = 30,        /* the PKCS#12 file holds no RSA private key */
  KESTRUNE_E_KEY_NOT_FOUND = 31,      /* no key with that id */
  KESTRUNE_E_CERT_NOT_FOUND = 32,     /* no certificate with that id (or no list entry) */
  KESTRUNE_E_NOT_EXTRACTABLE = 33,    /* the module will not give out the key's components */
  KESTRUNE_E_BUFFER_TOO_SMALL = 34,   /* a caller's buffer cannot hold the result */
  KESTRUNE_E_NO_MEMORY = 35,          /* out of memory */
  KESTRUNE_E_MODULE_FAILURE = 36,     /* any other failure the Cryptoki module reported */
  KESTRUNE_E_FILE_READ = 37,          /* an input file cannot be opened or read */
  KESTRUNE_E_FILE_WRITE = 38,         /* an output file cannot be written whole */
  KESTRUNE_E_DECRYPT = 39,            /* the encrypted data is not valid for the key */
  KESTRUNE_E_ENCRYPT = 40,            /* the data cannot be encrypted (too long for the key) */
  KESTRUNE_E_MECHANISM = 41,          /* the token does not offer the mechanism */
  KESTRUNE_E_KEY_PARAMETERS = 42,     /* key size or public exponent refused */
  KESTRUNE_E_CERT_INVALID = 43,       /* not an X.509 certificate (or not an RSA key where one is needed) */
  KESTRUNE_E_READ_ONLY = 44,          /* the token is write-protected */
  KESTRUNE_E_NOT_LOGGED_IN = 45,      /* the operation needs a login first */
  KESTRUNE_E_CRYPTO = 46              /* an OpenSSL operation failed */
};

/* Bytes and their length. */
typedef struct ByteBuffer {
  unsigned char* data;
  size_t length;
} ByteBuffer;

/* An open session on one token; the library's own. */
typedef struct TokenSession TokenSession;

/*
 * One token of the store: 216 bytes, no pointer, the label at offset 98
 * and the manufacturer at offset 131, NUL-terminated, without the blanks
 * Cryptoki pads them with.
 */
typedef struct TokenRecord {
  uint64_t slotId;          /* 0: the slot id in the library's module */
  uint32_t flags;           /* 8: the token's flags (low 32 bits) */
  uint8_t reserved1[86];    /* 12 */
  char label[33];           /* 98 */
  char manufacturer[33];    /* 131 */
  char model[17];           /* 164 */
  char serialNumber[17];    /* 181 */
  uint8_t reserved2[18];    /* 198 */
} TokenRecord;

/*
 * After tokenOpen: count is the number of present tokens whose label
 * matches, session the read-write session opened on the first of them
 * (closed by tokenSessionClose). After tokenListGet: count tokens in
 * the array tokens (freed with the context).
 */
typedef struct TokenContext {
  int32_t count;
  TokenSession* session;
  TokenRecord* tokens;
} TokenContext;

/* A certificate of a token: where it is and its object. */
typedef struct Certificate {
  TokenSession* session;
  unsigned long handle;
} Certificate;

/* One certificate of a certificate list. */
typedef struct CertListEntry {
  char* label;              /* the certificate's label (not NUL-terminated) */
  size_t labelLength;
  unsigned char* id;        /* the certificate's id (may be binary) */
  size_t idLength;
  Certificate* certificate; /* the library's; owned by the list */
  TokenRecord* token;       /* the token the certificate is in */
} CertListEntry;

typedef struct CertList {
  int32_t count;
  CertListEntry* entries;
} CertList;

/*
 * A private or public RSA key. id is the key's id; the rest is the
 * library's. A key from certificatePublicKey is not an object of the token
 * (handle 0) and carries the certificate's public key.
 */
typedef struct KeyObject {
  TokenSession* session;
  ByteBuffer id;
  unsigned long handle;
  unsigned long keyClass;   /* CKO_PRIVATE_KEY or CKO_PUBLIC_KEY */
  ByteBuffer publicKey;     /* DER SubjectPublicKeyInfo, where known */
} KeyObject;

/* Parameters of keyPairGenerate. */
typedef struct KeyGenParams {
  int32_t bits;             /* modulus size */
  int32_t publicExponent;   /* 3 or 65537 */
} KeyGenParams;

/* Certificate kinds of certListFill. */
enum { KESTRUNE_CERT_USER = 1, KESTRUNE_CERT_PEOPLE = 2, KESTRUNE_CERT_CA = 3 };

/* The size of certificateRender's buffer. */
#define KESTRUNE_RENDER_BUFFER 16384

/* Opens the store: loads and initialises the module. */
KESTRUNE_API int storeOpen(void);
/* Finalises and unloads the module. */
KESTRUNE_API void storeClose(void);

KESTRUNE_API TokenContext* tokenContextNew(void);
/* Frees the context and its token array (not its session). */
KESTRUNE_API void tokenContextFree(TokenContext* context);
/* Closes the context's session, if any. */
KESTRUNE_API void tokenSessionClose(TokenContext* context);
/* Non-zero for an open session on a present token. */
KESTRUNE_API int tokenIsUsable(TokenSession* session);
/* Non-zero when the session's slot offers the mechanism (1 CKM_RSA_PKCS, 9 CKM_RSA_PKCS_OAEP, any CKM_ value). */
KESTRUNE_API int mechanismIsSupported(TokenSession* session, unsigned long mechanism);
/* Logs the user in; a session already logged in counts as success. */
KESTRUNE_API int tokenLogin(TokenSession* session, const char* pin, size_t pinLength);
/* Matches tokenId against each present token's label (padding removed). */
KESTRUNE_API int tokenOpen(const char* tokenId, TokenContext* context);
/* One record per present, initialised token, in slot order. reserved is 0. */
KESTRUNE_API int tokenListGet(int reserved, TokenContext* context);

/*
 * Generates an RSA key pair in the token; both keys get the id rule's id
 * (the lower-case hexadecimal SHA-1 of the modulus) as id and label.
 * reserved is 0. The module may use another exponent: zudP11 always uses
 * 65537.
 */
KESTRUNE_API int keyPairGenerate(TokenSession* session, int reserved, const KeyGenParams* parameters,
                                 KeyObject** privateKey, KeyObject** publicKey);
/* Removes the key from its token; flags has no further meaning. */
KESTRUNE_API int privateKeyDestroy(KeyObject* key, int flags);
KESTRUNE_API int publicKeyDestroy(KeyObject* key);
/* Free a key object (either kind; NULL is allowed). */
KESTRUNE_API void privateKeyFree(KeyObject* key);
KESTRUNE_API void publicKeyFree(KeyObject* key);

KESTRUNE_API CertList* certListNew(void);
KESTRUNE_API void certListFree(CertList* list);
/* Lists the context token's certificates of one kind (KESTRUNE_CERT_*). */
KESTRUNE_API int certListFill(TokenContext* context, int type, CertList* list);
/* Lists every certificate of the token that is a CA (basic constraints, or self-issued), key or not. */
KESTRUNE_API int certListFillAuthorities(TokenContext* context, CertList* list);

/* The certificate whose CKA_ID equals keyId exactly. */
KESTRUNE_API int certificateFind(TokenContext* context, const ByteBuffer* keyId, Certificate* certificate);
KESTRUNE_API int certificateDelete(Certificate* certificate);
/* The printable form into buffer (KESTRUNE_RENDER_BUFFER bytes); never cut. */
KESTRUNE_API int certificateRender(const Certificate* certificate, char* buffer, size_t* length);
/* The certificate's DER into a new buffer (free with bufferFree). */
KESTRUNE_API int certificateValue(const Certificate* certificate, ByteBuffer* der);
/* Stores a DER or PEM certificate with label and the id rule's id; an identical one is not stored twice. */
KESTRUNE_API int certificateStore(TokenSession* session, const ByteBuffer* certificate, const char* label);
/* A key object for the certificate's public key; NULL entry: KESTRUNE_E_CERT_NOT_FOUND. */
KESTRUNE_API int certificatePublicKey(TokenContext* context, const CertListEntry* entry, KeyObject** key);
/* Encrypts with the certificate's public key (PKCS#1 v1.5); output is the library's (bufferFree). */
KESTRUNE_API int certificateEncrypt(const CertListEntry* entry, const ByteBuffer* input, ByteBuffer* output);
/*
 * Encrypts for the key whose CKA_ID equals keyId exactly: with the public key
 * of its certificate, or of its public key object when it has no
 * certificate (neither: KESTRUNE_E_CERT_NOT_FOUND). mechanism 1
 * (CKM_RSA_PKCS, PKCS#1 v1.5) or 9 (CKM_RSA_PKCS_OAEP with SHA-1, MGF1 with
 * SHA-1 and no label); any other: KESTRUNE_E_MECHANISM. output is the
 * library's (bufferFree).
 */
KESTRUNE_API int keyIdEncrypt(TokenContext* context, const ByteBuffer* keyId, unsigned long mechanism,
                              const ByteBuffer* input, ByteBuffer* output);

/* The private key whose CKA_ID equals keyId exactly. */
KESTRUNE_API int privateKeyFind(TokenContext* context, const ByteBuffer* keyId, KeyObject** key);
/* Bytes of an RSA result with the key (the modulus length). */
KESTRUNE_API int keyOutputSize(const KeyObject* key, size_t* size);
/*
 * Decrypts PKCS#1 v1.5 in the token. output->length is the buffer's size on
 * entry and the message length on success; on failure nothing is written.
 */
KESTRUNE_API int keyDecrypt(KeyObject* key, ByteBuffer* output, const ByteBuffer* input);
/* keyDecrypt with mechanism 1 (CKM_RSA_PKCS) or 9 (CKM_RSA_PKCS_OAEP, parameters as keyIdEncrypt's). */
KESTRUNE_API int keyDecryptMechanism(KeyObject* key, unsigned long mechanism, ByteBuffer* output,
                                     const ByteBuffer* input);
/*
 * Signs in the token with CKM_RSA_PKCS: input is a DER DigestInfo; the
 * signature goes to a new buffer (bufferFree).
 */
KESTRUNE_API int privateKeySign(KeyObject* key, const ByteBuffer* input, ByteBuffer* signature);

/* Imports a PKCS#12 file's RSA key, its certificate and the file's other certificates. */
KESTRUNE_API int p12Import(TokenSession* session, const char* path, const char* password, const char* label,
                           KeyObject** privateKey);
/* Writes the key with that id (and its certificate, with chain != 0 its issuers) to a new PKCS#12 file. */
KESTRUNE_API int p12Export(TokenSession* session, const ByteBuffer* keyId, int chain, const char* path,
                           const char* password);

/* Frees a buffer the library filled and empties the record. */
KESTRUNE_API void bufferFree(ByteBuffer* buffer);

/* Opens the store on the Cryptoki module at modulePath instead of the default. */
KESTRUNE_API int storeOpenModule(const char* modulePath);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(TokenRecord) == 216, "TokenRecord is 216 bytes");
static_assert(offsetof(TokenRecord, label) == 98, "label at offset 98");
static_assert(offsetof(TokenRecord, manufacturer) == 131, "manufacturer at offset 131");
#else
_Static_assert(sizeof(TokenRecord) == 216, "TokenRecord is 216 bytes");
_Static_assert(offsetof(TokenRecord, label) == 98, "label at offset 98");
_Static_assert(offsetof(TokenRecord, manufacturer) == 131, "manufacturer at offset 131");
#endif

#endif /* KESTRUNE_H */
