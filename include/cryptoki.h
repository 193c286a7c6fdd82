/*
 * cryptoki.h - Cryptoki (PKCS #11) v2.20 interface for this token module.
 *
 * Declares the types, structures, constants and entry points of the
 * Cryptoki v2.20 interface as used on Unix-like systems, with the v2.40
 * additions for elliptic-curve signing (marked "v2.40"):
 *
 *   - CK_ULONG is unsigned long and CK_LONG is long (LP64 on 64-bit Linux);
 *   - structures use the compiler's natural alignment (no packing);
 *   - CK_PTR is a plain data pointer.
 *
 * The header is plain C and can be included from C and C++ translation
 * units. A module that defines the entry points may set CK_EXPORT_SPEC
 * (for example to __attribute__((visibility("default")))) before including
 * this file; by default it expands to nothing.
 */
#ifndef CRYPTOKI_H
#define CRYPTOKI_H

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Platform glue
 * ====================================================================== */

#ifndef CK_PTR
#define CK_PTR *
#endif

#ifndef NULL_PTR
#ifdef __cplusplus
/* Under C++ NULL_PTR is nullptr, which converts to any pointer type but not to an integer, so it
   cannot be passed by mistake where a CK_ULONG length or handle is expected. */
#define NULL_PTR nullptr
#else
/* In C the plain 0 is a null pointer constant but is also an ordinary integer, so unlike the C++
   branch it is accepted where a CK_ULONG length or handle is expected. */
#define NULL_PTR 0
#endif
#endif

/* Attribute applied to every C_xxx prototype below. */
#ifndef CK_EXPORT_SPEC
#define CK_EXPORT_SPEC
#endif

/* Calling convention of entry points and callbacks; empty on Unix. */
#ifndef CK_CALL_SPEC
#define CK_CALL_SPEC
#endif

/* These two macros describe the interface this header declares (2.20) at compile time; the version
   a running module reports travels separately in CK_VERSION fields such as CK_INFO.cryptokiVersion
   and CK_FUNCTION_LIST.version. */
#define CRYPTOKI_VERSION_MAJOR 2
#define CRYPTOKI_VERSION_MINOR 20

/* ======================================================================
 * Basic types
 * ====================================================================== */

typedef unsigned char     CK_BYTE;
/* CK_CHAR, CK_UTF8CHAR and CK_BBOOL are all one unsigned byte, so the compiler treats them as the
   same type; the separate names only mark intent: blank padded text, UTF-8 text, or a boolean. */
typedef CK_BYTE           CK_CHAR;
typedef CK_BYTE           CK_UTF8CHAR;
/* A CK_BBOOL stored as an attribute value takes one byte, so the template entry that carries it
   sets ulValueLen to sizeof(CK_BBOOL), which is 1, not sizeof(int). */
typedef CK_BYTE           CK_BBOOL;
/* On LP64 Linux CK_ULONG is 8 bytes, so every handle, length, flag word and return code in this
   header is 64 bits wide; ~0UL is 0xFFFFFFFFFFFFFFFF, the same value as `wild` in the fuzzer's
   shapes header. */
typedef unsigned long int CK_ULONG;
typedef long int          CK_LONG;
/* CK_FLAGS is a bitmask; the CKF_ constants below are single bits joined with |, for example
   CKF_SERIAL_SESSION | CKF_RW_SESSION = 0x4 | 0x2 = 0x6, the flags the tokauth fuzzer opens its
   session with. */
typedef CK_ULONG          CK_FLAGS;

/* CK_PTR expands to *, so this line reads typedef CK_BYTE * CK_BYTE_PTR; every _PTR typedef in the
   header follows this pattern and would change meaning only if CK_PTR were defined differently
   before inclusion. */
typedef CK_BYTE     CK_PTR CK_BYTE_PTR;
typedef CK_CHAR     CK_PTR CK_CHAR_PTR;
typedef CK_UTF8CHAR CK_PTR CK_UTF8CHAR_PTR;
/* CK_ULONG_PTR is the usual type of an in/out length: the caller stores its buffer size there and
   the module writes back the length it produced or needs; Output::lengthPtr in the shapes header
   returns one of these, or null. */
typedef CK_ULONG    CK_PTR CK_ULONG_PTR;
typedef void        CK_PTR CK_VOID_PTR;
/* A pointer to a pointer lets a callee hand a pointer back through an argument; CK_CREATEMUTEX
   uses it to return the mutex object it created. */
typedef CK_VOID_PTR CK_PTR CK_VOID_PTR_PTR;

/* CK_FALSE and CK_TRUE are plain int constants 0 and 1 meant for CK_BBOOL values; the tokauth
   fuzzer passes CK_FALSE as tokenPresent to C_GetSlotList so that slots are listed whether or not
   they hold a token. */
#define CK_FALSE 0
#define CK_TRUE  1

/* Marks a CK_ULONG field whose value is not available. */
#define CK_UNAVAILABLE_INFORMATION (~0UL)
/* Marks a session/PIN-length limit that is effectively unbounded. */
#define CK_EFFECTIVELY_INFINITE    0UL
/* Handle value that never denotes a session or object. */
#define CK_INVALID_HANDLE          0UL

/* Slot ids are plain numbers chosen by the module; the tokauth fuzzer's setUp gives C_GetSlotList
   room for a single CK_SLOT_ID and treats any count other than one as a failed setup. */
typedef CK_ULONG CK_SLOT_ID;
typedef CK_SLOT_ID CK_PTR CK_SLOT_ID_PTR;

/* A session handle is an opaque number from C_OpenSession; the tokauth fuzzer starts h at 0, the
   CK_INVALID_HANDLE value, before the call fills it in. */
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_SESSION_HANDLE CK_PTR CK_SESSION_HANDLE_PTR;

/* Object handles and session handles are both CK_ULONG, so the compiler cannot tell them apart and
   passing one where the other is expected compiles without complaint. */
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_OBJECT_HANDLE CK_PTR CK_OBJECT_HANDLE_PTR;

/* As the value of CKA_CLASS, a CK_OBJECT_CLASS is 8 bytes on LP64, so its template entry has
   ulValueLen equal to sizeof(CK_OBJECT_CLASS). */
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_OBJECT_CLASS CK_PTR CK_OBJECT_CLASS_PTR;

/* Hardware feature, key and certificate types take the CKH_, CKK_ and CKC_ constants below; all
   are CK_ULONG, so a constant from the wrong group still compiles. */
typedef CK_ULONG CK_HW_FEATURE_TYPE;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_CERTIFICATE_TYPE;
/* Attribute types take the CKA_ constants; two bits inside the value carry meaning of their own,
   0x40000000 (CKF_ARRAY_ATTRIBUTE) and 0x80000000 (the vendor-defined range). */
typedef CK_ULONG CK_ATTRIBUTE_TYPE;

/* Mechanism types take the CKM_ constants; C_GetMechanismList fills an array of them through
   CK_MECHANISM_TYPE_PTR. */
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef CK_MECHANISM_TYPE CK_PTR CK_MECHANISM_TYPE_PTR;

/* Every entry point returns a CK_RV; CKR_OK is 0, so any other value reports an error or a
   condition, and the fuzzer compares results with CKR_OK explicitly. */
typedef CK_ULONG CK_RV;
/* The event code given to a CK_NOTIFY callback; CKN_SURRENDER (0) is the only value this header
   defines. */
typedef CK_ULONG CK_NOTIFICATION;
/* Session states take the CKS_ constants and are reported in CK_SESSION_INFO.state. */
typedef CK_ULONG CK_STATE;
/* User types take the CKU_ constants and are passed to C_Login; the tokauth fuzzer logs in as
   CKU_USER, value 1. */
typedef CK_ULONG CK_USER_TYPE;

/* Mechanism parameter scalar types */
typedef CK_ULONG CK_RSA_PKCS_MGF_TYPE;
/* Some mechanisms take a bare scalar as their entire parameter, so these _PTR forms are what
   pParameter points at, with ulParameterLen equal to sizeof(CK_ULONG), 8 on LP64. */
typedef CK_RSA_PKCS_MGF_TYPE CK_PTR CK_RSA_PKCS_MGF_TYPE_PTR;
typedef CK_ULONG CK_RSA_PKCS_OAEP_SOURCE_TYPE;
typedef CK_RSA_PKCS_OAEP_SOURCE_TYPE CK_PTR CK_RSA_PKCS_OAEP_SOURCE_TYPE_PTR;
/* CK_EC_KDF_TYPE and CK_X9_42_DH_KDF_TYPE both take the CKD_ constants defined near the end of the
   header. */
typedef CK_ULONG CK_EC_KDF_TYPE;
typedef CK_ULONG CK_X9_42_DH_KDF_TYPE;
typedef CK_X9_42_DH_KDF_TYPE CK_PTR CK_X9_42_DH_KDF_TYPE_PTR;
/* CK_RC2_PARAMS is a single CK_ULONG serving as a whole mechanism parameter block, which is what
   CKM_RC2_ECB takes. */
typedef CK_ULONG CK_RC2_PARAMS;
typedef CK_RC2_PARAMS CK_PTR CK_RC2_PARAMS_PTR;
/* CK_MAC_GENERAL_PARAMS is likewise a single CK_ULONG parameter block, taken by the _MAC_GENERAL
   and _HMAC_GENERAL mechanisms. */
typedef CK_ULONG CK_MAC_GENERAL_PARAMS;
typedef CK_MAC_GENERAL_PARAMS CK_PTR CK_MAC_GENERAL_PARAMS_PTR;
/* CK_EXTRACT_PARAMS is also a single CK_ULONG parameter block, taken by CKM_EXTRACT_KEY_FROM_KEY. */
typedef CK_ULONG CK_EXTRACT_PARAMS;
typedef CK_EXTRACT_PARAMS CK_PTR CK_EXTRACT_PARAMS_PTR;
/* Takes CKZ_SALT_SPECIFIED, the only salt source this header defines. */
typedef CK_ULONG CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE;
typedef CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE CK_PTR CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE_PTR;
/* Takes CKP_PKCS5_PBKD2_HMAC_SHA1, the only pseudo-random function this header defines. */
typedef CK_ULONG CK_PKCS5_PBKDF2_PSEUDO_RANDOM_FUNCTION_TYPE;
typedef CK_PKCS5_PBKDF2_PSEUDO_RANDOM_FUNCTION_TYPE CK_PTR CK_PKCS5_PBKDF2_PSEUDO_RANDOM_FUNCTION_TYPE_PTR;

/* ======================================================================
 * Callback types
 * ====================================================================== */

/* Application notification callback passed to C_OpenSession. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_NOTIFY)(
    CK_SESSION_HANDLE hSession,
    CK_NOTIFICATION event,
    CK_VOID_PTR pApplication);

/* Application-supplied mutex primitives (see CK_C_INITIALIZE_ARGS). */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_CREATEMUTEX)(CK_VOID_PTR_PTR ppMutex);
/* The destroy, lock and unlock callbacks receive the pointer CK_CREATEMUTEX handed back; each
   returns a CK_RV, so a failure can be reported as CKR_MUTEX_BAD or CKR_MUTEX_NOT_LOCKED. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);

/* ======================================================================
 * Structures
 * ====================================================================== */

typedef struct CK_VERSION {
    /* Each part is one byte, so CK_VERSION is 2 bytes with alignment 1; version 2.20 is stored as
       major 2 and minor 20 (0x14), as binary numbers rather than digit characters. */
    CK_BYTE major;
    CK_BYTE minor;
} CK_VERSION;
typedef CK_VERSION CK_PTR CK_VERSION_PTR;

/* Library information returned by C_GetInfo. */
typedef struct CK_INFO {
    /* With natural alignment on LP64 the layout is: cryptokiVersion at 0, manufacturerID at 2 to
       33, 6 padding bytes, flags at 40, libraryDescription at 48 to 79, libraryVersion at 80; the
       size is rounded up to 88. */
    CK_VERSION  cryptokiVersion;
    /* A blank padded field is filled with spaces to its full 32 bytes and carries no NUL
       terminator, so it must be copied and compared by its array size, not with string functions. */
    CK_UTF8CHAR manufacturerID[32];     /* blank padded */
    CK_FLAGS    flags;                  /* must be zero */
    CK_UTF8CHAR libraryDescription[32]; /* blank padded */
    CK_VERSION  libraryVersion;
} CK_INFO;
typedef CK_INFO CK_PTR CK_INFO_PTR;

/* Slot information returned by C_GetSlotInfo. */
typedef struct CK_SLOT_INFO {
    /* On LP64 the two text arrays fill 96 bytes, flags follows at 96 with no padding, and the two
       versions take 104 to 107; the size rounds up to 112. */
    CK_UTF8CHAR slotDescription[64];    /* blank padded */
    CK_UTF8CHAR manufacturerID[32];     /* blank padded */
    /* Only the three bits defined under CK_SLOT_INFO.flags below belong here; CKF_TOKEN_PRESENT is
       0x1. */
    CK_FLAGS    flags;                  /* CKF_TOKEN_PRESENT, ... */
    CK_VERSION  hardwareVersion;
    CK_VERSION  firmwareVersion;
} CK_SLOT_INFO;
typedef CK_SLOT_INFO CK_PTR CK_SLOT_INFO_PTR;

/* Token information returned by C_GetTokenInfo. */
typedef struct CK_TOKEN_INFO {
    /* On LP64 the four text arrays fill 96 bytes, flags and the ten CK_ULONG counters take 96 to
       183, the versions 184 to 187 and utcTime 188 to 203; the 204 bytes round up to a size of
       208. */
    CK_UTF8CHAR label[32];              /* blank padded */
    CK_UTF8CHAR manufacturerID[32];     /* blank padded */
    CK_UTF8CHAR model[16];              /* blank padded */
    /* serialNumber is CK_CHAR instead of CK_UTF8CHAR, but both are one byte, so it is blank padded
       exactly like the fields above it. */
    CK_CHAR     serialNumber[16];       /* blank padded */
    CK_FLAGS    flags;                  /* CKF_RNG, CKF_LOGIN_REQUIRED, ... */
    /* The counters may hold CK_UNAVAILABLE_INFORMATION (~0UL) when unknown, and a maximum may be
       CK_EFFECTIVELY_INFINITE (0), so a check such as count < max must handle both values before
       comparing. */
    CK_ULONG    ulMaxSessionCount;
    CK_ULONG    ulSessionCount;
    CK_ULONG    ulMaxRwSessionCount;
    CK_ULONG    ulRwSessionCount;
    /* PIN lengths count bytes with no terminator: the tokauth fuzzer passes the PIN "1234" with
       length 4. */
    CK_ULONG    ulMaxPinLen;
    CK_ULONG    ulMinPinLen;
    /* The memory counters may also be CK_UNAVAILABLE_INFORMATION, so they must be checked before
       any arithmetic. */
    CK_ULONG    ulTotalPublicMemory;
    CK_ULONG    ulFreePublicMemory;
    CK_ULONG    ulTotalPrivateMemory;
    CK_ULONG    ulFreePrivateMemory;
    CK_VERSION  hardwareVersion;
    CK_VERSION  firmwareVersion;
    /* These 16 characters are not NUL terminated, and they carry a time only when the token flags
       include CKF_CLOCK_ON_TOKEN. */
    CK_CHAR     utcTime[16];            /* YYYYMMDDhhmmssxx */
} CK_TOKEN_INFO;
typedef CK_TOKEN_INFO CK_PTR CK_TOKEN_INFO_PTR;

/* Session information returned by C_GetSessionInfo. */
typedef struct CK_SESSION_INFO {
    /* Four CK_ULONG-sized fields with no padding: 32 bytes on LP64. */
    CK_SLOT_ID slotID;
    /* For a session opened with CKF_RW_SESSION, as the tokauth fuzzer's is, a successful CKU_USER
       login moves the state from CKS_RW_PUBLIC_SESSION (2) to CKS_RW_USER_FUNCTIONS (3). */
    CK_STATE   state;                   /* CKS_xxx */
    CK_FLAGS   flags;                   /* CKF_RW_SESSION, CKF_SERIAL_SESSION */
    /* A device error code whose meaning is specific to the module. */
    CK_ULONG   ulDeviceError;
} CK_SESSION_INFO;
typedef CK_SESSION_INFO CK_PTR CK_SESSION_INFO_PTR;

/* One attribute of an object template. */
typedef struct CK_ATTRIBUTE {
    /* On LP64 a CK_ATTRIBUTE is 24 bytes: type at 0, pValue at 8 and ulValueLen at 16; a template
       is a plain array of these, paired in the shapes Template struct with a values vector that
       holds the bytes. */
    CK_ATTRIBUTE_TYPE type;
    /* In a C_GetAttributeValue template a null pValue asks only for the value's length; otherwise
       pValue must point to at least ulValueLen writable bytes. */
    CK_VOID_PTR       pValue;
    /* In C_GetAttributeValue this field is in/out: on entry it is the buffer size, on return the
       value's length, or CK_UNAVAILABLE_INFORMATION when that attribute cannot be given. */
    CK_ULONG          ulValueLen;       /* in bytes */
} CK_ATTRIBUTE;
typedef CK_ATTRIBUTE CK_PTR CK_ATTRIBUTE_PTR;

/* Calendar date as ASCII digits. */
typedef struct CK_DATE {
    /* Eight single-byte fields, 8 bytes with alignment 1 and no terminator; the parts are ASCII
       digits rather than numbers, so they compare as text. */
    CK_CHAR year[4];                    /* "1900" - "9999" */
    CK_CHAR month[2];                   /* "01" - "12" */
    CK_CHAR day[2];                     /* "01" - "31" */
} CK_DATE;

/* A mechanism together with its parameter block. */
typedef struct CK_MECHANISM {
    /* 24 bytes on LP64; when a mechanism takes no parameter, pParameter is null and ulParameterLen
       0. The shapes Mechanism struct keeps the parameter bytes in its own `parameter` vector. */
    CK_MECHANISM_TYPE mechanism;
    /* Which structure pParameter points to is decided by the mechanism value alone; the parameter
       structures below are labelled with the mechanisms that take them. */
    CK_VOID_PTR       pParameter;
    CK_ULONG          ulParameterLen;   /* in bytes */
} CK_MECHANISM;
typedef CK_MECHANISM CK_PTR CK_MECHANISM_PTR;

/* Mechanism capabilities returned by C_GetMechanismInfo. */
typedef struct CK_MECHANISM_INFO {
    /* The flags come from the group listed under CK_MECHANISM_INFO.flags below: a mechanism that
       can sign and verify reports CKF_SIGN | CKF_VERIFY = 0x800 | 0x2000 = 0x2800. */
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;                     /* CKF_ENCRYPT, CKF_SIGN, ... */
} CK_MECHANISM_INFO;
typedef CK_MECHANISM_INFO CK_PTR CK_MECHANISM_INFO_PTR;

/* Optional argument block for C_Initialize. */
typedef struct CK_C_INITIALIZE_ARGS {
    /* The four callbacks are supplied all together or all left null; the tokauth fuzzer passes no
       argument block at all, calling C_Initialize(nullptr). */
    CK_CREATEMUTEX  CreateMutex;
    CK_DESTROYMUTEX DestroyMutex;
    CK_LOCKMUTEX    LockMutex;
    CK_UNLOCKMUTEX  UnlockMutex;
    /* CKF_OS_LOCKING_OK (0x2) lets the module use the platform's own locks, with or without the
       callbacks above. */
    CK_FLAGS        flags;              /* CKF_LIBRARY_CANT_CREATE_OS_THREADS, CKF_OS_LOCKING_OK */
    CK_VOID_PTR     pReserved;          /* must be NULL_PTR */
} CK_C_INITIALIZE_ARGS;
typedef CK_C_INITIALIZE_ARGS CK_PTR CK_C_INITIALIZE_ARGS_PTR;

/* ----------------------------------------------------------------------
 * Mechanism parameter structures
 * ---------------------------------------------------------------------- */

/* CKM_RSA_PKCS_OAEP */
typedef struct CK_RSA_PKCS_OAEP_PARAMS {
    /* hashAlg is a digest mechanism such as CKM_SHA256 (0x250) and mgf a CKG_ value such as
       CKG_MGF1_SHA256 (0x2). */
    CK_MECHANISM_TYPE            hashAlg;
    CK_RSA_PKCS_MGF_TYPE         mgf;
    /* source is CKZ_DATA_SPECIFIED, and pSourceData with ulSourceDataLen then carry the label; an
       empty label is a null pointer with length 0. */
    CK_RSA_PKCS_OAEP_SOURCE_TYPE source;
    CK_VOID_PTR                  pSourceData;
    CK_ULONG                     ulSourceDataLen;
} CK_RSA_PKCS_OAEP_PARAMS;
typedef CK_RSA_PKCS_OAEP_PARAMS CK_PTR CK_RSA_PKCS_OAEP_PARAMS_PTR;

/* CKM_RSA_PKCS_PSS and CKM_SHAxxx_RSA_PKCS_PSS */
typedef struct CK_RSA_PKCS_PSS_PARAMS {
    /* sLen is the salt length in bytes, for example 32 alongside CKM_SHA256 as hashAlg; with a
       hashed PSS mechanism hashAlg is expected to name the same digest. */
    CK_MECHANISM_TYPE    hashAlg;
    CK_RSA_PKCS_MGF_TYPE mgf;
    CK_ULONG             sLen;
} CK_RSA_PKCS_PSS_PARAMS;
typedef CK_RSA_PKCS_PSS_PARAMS CK_PTR CK_RSA_PKCS_PSS_PARAMS_PTR;

/* CKM_ECDH1_DERIVE, CKM_ECDH1_COFACTOR_DERIVE */
typedef struct CK_ECDH1_DERIVE_PARAMS {
    /* With kdf CKD_NULL (1) the shared secret is used as it is, and ulSharedDataLen is 0 with
       pSharedData null; here each length comes before its pointer, the reverse of
       CK_KEY_DERIVATION_STRING_DATA, so positional initialisers must follow each struct's own
       order. */
    CK_EC_KDF_TYPE kdf;
    CK_ULONG       ulSharedDataLen;
    CK_BYTE_PTR    pSharedData;
    /* The other party's public value, given as bytes with its length. */
    CK_ULONG       ulPublicDataLen;
    CK_BYTE_PTR    pPublicData;
} CK_ECDH1_DERIVE_PARAMS;
typedef CK_ECDH1_DERIVE_PARAMS CK_PTR CK_ECDH1_DERIVE_PARAMS_PTR;

/* Adds a second key pair to the ECDH1 fields: the caller's own private key named by handle and a
   second public value. */
typedef struct CK_ECDH2_DERIVE_PARAMS {
    CK_EC_KDF_TYPE   kdf;
    CK_ULONG         ulSharedDataLen;
    CK_BYTE_PTR      pSharedData;
    CK_ULONG         ulPublicDataLen;
    CK_BYTE_PTR      pPublicData;
    /* ulPrivateDataLen accompanies a handle, not a buffer: the private part is the object named by
       hPrivateData. */
    CK_ULONG         ulPrivateDataLen;
    CK_OBJECT_HANDLE hPrivateData;
    CK_ULONG         ulPublicDataLen2;
    CK_BYTE_PTR      pPublicData2;
} CK_ECDH2_DERIVE_PARAMS;
typedef CK_ECDH2_DERIVE_PARAMS CK_PTR CK_ECDH2_DERIVE_PARAMS_PTR;

/* CKM_ECMQV_DERIVE */
typedef struct CK_ECMQV_DERIVE_PARAMS {
    /* Same fields as CK_ECDH2_DERIVE_PARAMS plus publicKey, a handle to the caller's own public
       key. */
    CK_EC_KDF_TYPE   kdf;
    CK_ULONG         ulSharedDataLen;
    CK_BYTE_PTR      pSharedData;
    CK_ULONG         ulPublicDataLen;
    CK_BYTE_PTR      pPublicData;
    CK_ULONG         ulPrivateDataLen;
    CK_OBJECT_HANDLE hPrivateData;
    CK_ULONG         ulPublicDataLen2;
    CK_BYTE_PTR      pPublicData2;
    CK_OBJECT_HANDLE publicKey;
} CK_ECMQV_DERIVE_PARAMS;
typedef CK_ECMQV_DERIVE_PARAMS CK_PTR CK_ECMQV_DERIVE_PARAMS_PTR;

/* CKM_X9_42_DH_DERIVE */
typedef struct CK_X9_42_DH1_DERIVE_PARAMS {
    /* The X9.42 structures mirror the ECDH ones, with OtherInfo in place of SharedData. */
    CK_X9_42_DH_KDF_TYPE kdf;
    CK_ULONG             ulOtherInfoLen;
    CK_BYTE_PTR          pOtherInfo;
    CK_ULONG             ulPublicDataLen;
    CK_BYTE_PTR          pPublicData;
} CK_X9_42_DH1_DERIVE_PARAMS;
typedef CK_X9_42_DH1_DERIVE_PARAMS CK_PTR CK_X9_42_DH1_DERIVE_PARAMS_PTR;

/* CKM_X9_42_DH_HYBRID_DERIVE */
typedef struct CK_X9_42_DH2_DERIVE_PARAMS {
    /* The X9.42 hybrid form adds a private key handle and a second public value, as ECDH2 does. */
    CK_X9_42_DH_KDF_TYPE kdf;
    CK_ULONG             ulOtherInfoLen;
    CK_BYTE_PTR          pOtherInfo;
    CK_ULONG             ulPublicDataLen;
    CK_BYTE_PTR          pPublicData;
    CK_ULONG             ulPrivateDataLen;
    CK_OBJECT_HANDLE     hPrivateData;
    CK_ULONG             ulPublicDataLen2;
    CK_BYTE_PTR          pPublicData2;
} CK_X9_42_DH2_DERIVE_PARAMS;
typedef CK_X9_42_DH2_DERIVE_PARAMS CK_PTR CK_X9_42_DH2_DERIVE_PARAMS_PTR;

/* CKM_X9_42_MQV_DERIVE */
typedef struct CK_X9_42_MQV_DERIVE_PARAMS {
    /* The X9.42 MQV form adds a publicKey handle to the hybrid fields, as ECMQV does. */
    CK_X9_42_DH_KDF_TYPE kdf;
    CK_ULONG             ulOtherInfoLen;
    CK_BYTE_PTR          pOtherInfo;
    CK_ULONG             ulPublicDataLen;
    CK_BYTE_PTR          pPublicData;
    CK_ULONG             ulPrivateDataLen;
    CK_OBJECT_HANDLE     hPrivateData;
    CK_ULONG             ulPublicDataLen2;
    CK_BYTE_PTR          pPublicData2;
    CK_OBJECT_HANDLE     publicKey;
} CK_X9_42_MQV_DERIVE_PARAMS;
typedef CK_X9_42_MQV_DERIVE_PARAMS CK_PTR CK_X9_42_MQV_DERIVE_PARAMS_PTR;

/* CKM_KEA_KEY_DERIVE */
typedef struct CK_KEA_DERIVE_PARAMS {
    /* isSender is one byte, so 7 padding bytes follow on LP64; ulRandomLen gives the length of
       both pRandomA and pRandomB, so each buffer must hold at least that many bytes. */
    CK_BBOOL    isSender;
    CK_ULONG    ulRandomLen;
    CK_BYTE_PTR pRandomA;
    CK_BYTE_PTR pRandomB;
    CK_ULONG    ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
} CK_KEA_DERIVE_PARAMS;
typedef CK_KEA_DERIVE_PARAMS CK_PTR CK_KEA_DERIVE_PARAMS_PTR;

/* CKM_RC2_CBC, CKM_RC2_CBC_PAD */
typedef struct CK_RC2_CBC_PARAMS {
    /* The IV is held inline, so the struct is 8 + 8 = 16 bytes and carries no pointer that must
       stay valid. */
    CK_ULONG ulEffectiveBits;
    CK_BYTE  iv[8];
} CK_RC2_CBC_PARAMS;
typedef CK_RC2_CBC_PARAMS CK_PTR CK_RC2_CBC_PARAMS_PTR;

/* CKM_RC2_MAC_GENERAL */
typedef struct CK_RC2_MAC_GENERAL_PARAMS {
    /* Both fields are CK_ULONG, 16 bytes in all on LP64. */
    CK_ULONG ulEffectiveBits;
    CK_ULONG ulMacLength;
} CK_RC2_MAC_GENERAL_PARAMS;
typedef CK_RC2_MAC_GENERAL_PARAMS CK_PTR CK_RC2_MAC_GENERAL_PARAMS_PTR;

/* CKM_RC5_ECB, CKM_RC5_MAC */
typedef struct CK_RC5_PARAMS {
    /* Word size in bytes and round count; the CBC and MAC_GENERAL variants below repeat these two
       fields first. */
    CK_ULONG ulWordsize;
    CK_ULONG ulRounds;
} CK_RC5_PARAMS;
typedef CK_RC5_PARAMS CK_PTR CK_RC5_PARAMS_PTR;

/* CKM_RC5_CBC, CKM_RC5_CBC_PAD */
typedef struct CK_RC5_CBC_PARAMS {
    CK_ULONG    ulWordsize;
    CK_ULONG    ulRounds;
    /* Unlike RC2, the IV here is given through a pointer, and its length comes after the pointer. */
    CK_BYTE_PTR pIv;
    CK_ULONG    ulIvLen;
} CK_RC5_CBC_PARAMS;
typedef CK_RC5_CBC_PARAMS CK_PTR CK_RC5_CBC_PARAMS_PTR;

/* CKM_RC5_MAC_GENERAL */
typedef struct CK_RC5_MAC_GENERAL_PARAMS {
    CK_ULONG ulWordsize;
    CK_ULONG ulRounds;
    CK_ULONG ulMacLength;
} CK_RC5_MAC_GENERAL_PARAMS;
typedef CK_RC5_MAC_GENERAL_PARAMS CK_PTR CK_RC5_MAC_GENERAL_PARAMS_PTR;

/* CKM_DES_CBC_ENCRYPT_DATA, CKM_DES3_CBC_ENCRYPT_DATA */
typedef struct CK_DES_CBC_ENCRYPT_DATA_PARAMS {
    /* IV of 8 bytes inline, then the data pointer and its length: 8 + 8 + 8 = 24 bytes on LP64. */
    CK_BYTE     iv[8];
    CK_BYTE_PTR pData;
    CK_ULONG    length;
} CK_DES_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_DES_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_DES_CBC_ENCRYPT_DATA_PARAMS_PTR;

/* CKM_AES_CBC_ENCRYPT_DATA */
typedef struct CK_AES_CBC_ENCRYPT_DATA_PARAMS {
    /* Same shape with a 16-byte IV: 16 + 8 + 8 = 32 bytes on LP64. */
    CK_BYTE     iv[16];
    CK_BYTE_PTR pData;
    CK_ULONG    length;
} CK_AES_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_AES_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_AES_CBC_ENCRYPT_DATA_PARAMS_PTR;

/* CKM_SKIPJACK_PRIVATE_WRAP */
typedef struct CK_SKIPJACK_PRIVATE_WRAP_PARAMS {
    /* The lengths are not beside their pointers: ulPasswordLen goes with pPassword, ulPAndGLen
       with both pPrimeP and pBaseG, ulQLen with pSubprimeQ and ulRandomLen with pRandomA, so each
       pointer must be matched to its length by name. */
    CK_ULONG    ulPasswordLen;
    CK_BYTE_PTR pPassword;
    CK_ULONG    ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
    CK_ULONG    ulPAndGLen;
    CK_ULONG    ulQLen;
    CK_ULONG    ulRandomLen;
    CK_BYTE_PTR pRandomA;
    CK_BYTE_PTR pPrimeP;
    CK_BYTE_PTR pBaseG;
    CK_BYTE_PTR pSubprimeQ;
} CK_SKIPJACK_PRIVATE_WRAP_PARAMS;
typedef CK_SKIPJACK_PRIVATE_WRAP_PARAMS CK_PTR CK_SKIPJACK_PRIVATE_WRAP_PARAMS_PTR;

/* CKM_SKIPJACK_RELAYX */
typedef struct CK_SKIPJACK_RELAYX_PARAMS {
    /* Seven length/pointer pairs, each with the length first: old wrapped value, old password, old
       public data and old random, then new password, new public data and new random. */
    CK_ULONG    ulOldWrappedXLen;
    CK_BYTE_PTR pOldWrappedX;
    CK_ULONG    ulOldPasswordLen;
    CK_BYTE_PTR pOldPassword;
    CK_ULONG    ulOldPublicDataLen;
    CK_BYTE_PTR pOldPublicData;
    CK_ULONG    ulOldRandomLen;
    CK_BYTE_PTR pOldRandomA;
    CK_ULONG    ulNewPasswordLen;
    CK_BYTE_PTR pNewPassword;
    CK_ULONG    ulNewPublicDataLen;
    CK_BYTE_PTR pNewPublicData;
    CK_ULONG    ulNewRandomLen;
    CK_BYTE_PTR pNewRandomA;
} CK_SKIPJACK_RELAYX_PARAMS;
typedef CK_SKIPJACK_RELAYX_PARAMS CK_PTR CK_SKIPJACK_RELAYX_PARAMS_PTR;

/* CKM_PBE_xxx and CKM_PBA_SHA1_WITH_SHA1_HMAC */
typedef struct CK_PBE_PARAMS {
    /* pInitVector has no length field: it points to a buffer the module fills with an IV of the
       cipher's block size, 8 bytes for the DES and CAST based mechanisms. */
    CK_BYTE_PTR     pInitVector;
    /* The password is counted by ulPasswordLen and is not NUL terminated. */
    CK_UTF8CHAR_PTR pPassword;
    CK_ULONG        ulPasswordLen;
    CK_BYTE_PTR     pSalt;
    CK_ULONG        ulSaltLen;
    CK_ULONG        ulIteration;
} CK_PBE_PARAMS;
typedef CK_PBE_PARAMS CK_PTR CK_PBE_PARAMS_PTR;

/* CKM_PKCS5_PBKD2 */
typedef struct CK_PKCS5_PBKD2_PARAMS {
    /* saltSource takes CKZ_SALT_SPECIFIED, with the salt in pSaltSourceData and
       ulSaltSourceDataLen. */
    CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE            saltSource;
    CK_VOID_PTR                                 pSaltSourceData;
    CK_ULONG                                    ulSaltSourceDataLen;
    CK_ULONG                                    iterations;
    /* prf takes CKP_PKCS5_PBKD2_HMAC_SHA1, with any extra data in pPrfData and ulPrfDataLen. */
    CK_PKCS5_PBKDF2_PSEUDO_RANDOM_FUNCTION_TYPE prf;
    CK_VOID_PTR                                 pPrfData;
    CK_ULONG                                    ulPrfDataLen;
    CK_UTF8CHAR_PTR                             pPassword;
    /* Unlike every other length in these structures, the password length is given through a
       pointer, so it must point at a CK_ULONG that stays alive for the whole call. */
    CK_ULONG_PTR                                ulPasswordLen;
} CK_PKCS5_PBKD2_PARAMS;
typedef CK_PKCS5_PBKD2_PARAMS CK_PTR CK_PKCS5_PBKD2_PARAMS_PTR;

/* CKM_KEY_WRAP_SET_OAEP */
typedef struct CK_KEY_WRAP_SET_OAEP_PARAMS {
    /* One byte followed by 7 padding bytes on LP64 before pX. */
    CK_BYTE     bBC;                    /* block contents byte */
    CK_BYTE_PTR pX;                     /* extra data */
    CK_ULONG    ulXLen;
} CK_KEY_WRAP_SET_OAEP_PARAMS;
typedef CK_KEY_WRAP_SET_OAEP_PARAMS CK_PTR CK_KEY_WRAP_SET_OAEP_PARAMS_PTR;

/* SSL 3.0 / TLS 1.0 key derivation */
typedef struct CK_SSL3_RANDOM_DATA {
    /* The client and server randoms each carry their own length, so the two may differ. */
    CK_BYTE_PTR pClientRandom;
    CK_ULONG    ulClientRandomLen;
    CK_BYTE_PTR pServerRandom;
    CK_ULONG    ulServerRandomLen;
} CK_SSL3_RANDOM_DATA;

typedef struct CK_SSL3_MASTER_KEY_DERIVE_PARAMS {
    CK_SSL3_RANDOM_DATA RandomInfo;
    /* pVersion points to a CK_VERSION that the module fills in during the derivation. */
    CK_VERSION_PTR      pVersion;
} CK_SSL3_MASTER_KEY_DERIVE_PARAMS;
typedef CK_SSL3_MASTER_KEY_DERIVE_PARAMS CK_PTR CK_SSL3_MASTER_KEY_DERIVE_PARAMS_PTR;

typedef struct CK_SSL3_KEY_MAT_OUT {
    /* These four handles are written by the module when the key material is derived. */
    CK_OBJECT_HANDLE hClientMacSecret;
    CK_OBJECT_HANDLE hServerMacSecret;
    CK_OBJECT_HANDLE hClientKey;
    CK_OBJECT_HANDLE hServerKey;
    /* pIVClient and pIVServer are caller buffers of ulIVSizeInBits / 8 bytes each, for example 8
       bytes for a 64-bit IV. */
    CK_BYTE_PTR      pIVClient;
    CK_BYTE_PTR      pIVServer;
} CK_SSL3_KEY_MAT_OUT;
typedef CK_SSL3_KEY_MAT_OUT CK_PTR CK_SSL3_KEY_MAT_OUT_PTR;

typedef struct CK_SSL3_KEY_MAT_PARAMS {
    /* Sizes are in bits: a 128-bit key is 16 bytes. */
    CK_ULONG                ulMacSizeInBits;
    CK_ULONG                ulKeySizeInBits;
    CK_ULONG                ulIVSizeInBits;
    /* bIsExport is one byte and is followed by padding on LP64 before RandomInfo. */
    CK_BBOOL                bIsExport;
    CK_SSL3_RANDOM_DATA     RandomInfo;
    /* Points at a CK_SSL3_KEY_MAT_OUT owned by the caller; the derived handles and IVs come back
       there. */
    CK_SSL3_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
} CK_SSL3_KEY_MAT_PARAMS;
typedef CK_SSL3_KEY_MAT_PARAMS CK_PTR CK_SSL3_KEY_MAT_PARAMS_PTR;

/* CKM_TLS_PRF */
typedef struct CK_TLS_PRF_PARAMS {
    /* Seed and label are inputs given with their lengths; pOutput is where the result is written. */
    CK_BYTE_PTR  pSeed;
    CK_ULONG     ulSeedLen;
    CK_BYTE_PTR  pLabel;
    CK_ULONG     ulLabelLen;
    CK_BYTE_PTR  pOutput;
    /* A pointer to the output length: the caller stores the length it wants, and pOutput must hold
       at least that many bytes. */
    CK_ULONG_PTR pulOutputLen;
} CK_TLS_PRF_PARAMS;
typedef CK_TLS_PRF_PARAMS CK_PTR CK_TLS_PRF_PARAMS_PTR;

/* WTLS key derivation */
typedef struct CK_WTLS_RANDOM_DATA {
    /* Same shape as CK_SSL3_RANDOM_DATA, but with a _PTR typedef of its own. */
    CK_BYTE_PTR pClientRandom;
    CK_ULONG    ulClientRandomLen;
    CK_BYTE_PTR pServerRandom;
    CK_ULONG    ulServerRandomLen;
} CK_WTLS_RANDOM_DATA;
typedef CK_WTLS_RANDOM_DATA CK_PTR CK_WTLS_RANDOM_DATA_PTR;

typedef struct CK_WTLS_MASTER_KEY_DERIVE_PARAMS {
    /* DigestMechanism selects the hash, for example CKM_SHA_1 (0x220). */
    CK_MECHANISM_TYPE   DigestMechanism;
    CK_WTLS_RANDOM_DATA RandomInfo;
    /* pVersion here is a single CK_BYTE, unlike the CK_VERSION_PTR in the SSL3 structure. */
    CK_BYTE_PTR         pVersion;
} CK_WTLS_MASTER_KEY_DERIVE_PARAMS;
typedef CK_WTLS_MASTER_KEY_DERIVE_PARAMS CK_PTR CK_WTLS_MASTER_KEY_DERIVE_PARAMS_PTR;

typedef struct CK_WTLS_PRF_PARAMS {
    /* The TLS PRF fields plus the digest choice, with the same in/out output length. */
    CK_MECHANISM_TYPE DigestMechanism;
    CK_BYTE_PTR       pSeed;
    CK_ULONG          ulSeedLen;
    CK_BYTE_PTR       pLabel;
    CK_ULONG          ulLabelLen;
    CK_BYTE_PTR       pOutput;
    CK_ULONG_PTR      pulOutputLen;
} CK_WTLS_PRF_PARAMS;
typedef CK_WTLS_PRF_PARAMS CK_PTR CK_WTLS_PRF_PARAMS_PTR;

typedef struct CK_WTLS_KEY_MAT_OUT {
    /* Key material for one side only: a MAC secret handle, a key handle and a pointer to the IV
       buffer. */
    CK_OBJECT_HANDLE hMacSecret;
    CK_OBJECT_HANDLE hKey;
    CK_BYTE_PTR      pIV;
} CK_WTLS_KEY_MAT_OUT;
typedef CK_WTLS_KEY_MAT_OUT CK_PTR CK_WTLS_KEY_MAT_OUT_PTR;

typedef struct CK_WTLS_KEY_MAT_PARAMS {
    /* Adds ulSequenceNumber to the SSL3 key material fields; sizes are again in bits. */
    CK_MECHANISM_TYPE       DigestMechanism;
    CK_ULONG                ulMacSizeInBits;
    CK_ULONG                ulKeySizeInBits;
    CK_ULONG                ulIVSizeInBits;
    CK_ULONG                ulSequenceNumber;
    CK_BBOOL                bIsExport;
    CK_WTLS_RANDOM_DATA     RandomInfo;
    CK_WTLS_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
} CK_WTLS_KEY_MAT_PARAMS;
typedef CK_WTLS_KEY_MAT_PARAMS CK_PTR CK_WTLS_KEY_MAT_PARAMS_PTR;

/* CKM_CMS_SIG */
typedef struct CK_CMS_SIG_PARAMS {
    /* The two mechanism pointers each lead to a full CK_MECHANISM with its own parameter block, so
       every pointer in that chain must stay valid for the call. */
    CK_OBJECT_HANDLE certificateHandle;
    CK_MECHANISM_PTR pSigningMechanism;
    CK_MECHANISM_PTR pDigestMechanism;
    CK_UTF8CHAR_PTR  pContentType;
    /* The requested and required attributes are byte strings, each with its own length. */
    CK_BYTE_PTR      pRequestedAttributes;
    CK_ULONG         ulRequestedAttributesLen;
    CK_BYTE_PTR      pRequiredAttributes;
    CK_ULONG         ulRequiredAttributesLen;
} CK_CMS_SIG_PARAMS;
typedef CK_CMS_SIG_PARAMS CK_PTR CK_CMS_SIG_PARAMS_PTR;

/* CKM_CONCATENATE_BASE_AND_DATA, CKM_XOR_BASE_AND_DATA, ... */
typedef struct CK_KEY_DERIVATION_STRING_DATA {
    /* The pointer comes before its length here, the reverse of most parameter structures above. */
    CK_BYTE_PTR pData;
    CK_ULONG    ulLen;
} CK_KEY_DERIVATION_STRING_DATA;
typedef CK_KEY_DERIVATION_STRING_DATA CK_PTR CK_KEY_DERIVATION_STRING_DATA_PTR;

/* ======================================================================
 * Constants: flags
 * ====================================================================== */

/* CK_SLOT_INFO.flags */
#define CKF_TOKEN_PRESENT                 0x00000001UL
/* A flag value only means something beside the field it belongs to: 0x2 is CKF_REMOVABLE_DEVICE
   here but CKF_WRITE_PROTECTED in token flags, CKF_RW_SESSION in session flags and
   CKF_OS_LOCKING_OK in initialisation flags. */
#define CKF_REMOVABLE_DEVICE              0x00000002UL
#define CKF_HW_SLOT                       0x00000004UL

/* CK_TOKEN_INFO.flags */
#define CKF_RNG                           0x00000001UL
/* The token flags of CK_TOKEN_INFO follow, single bits from 0x1 to 0x800000. */
#define CKF_WRITE_PROTECTED               0x00000002UL
/* When set, C_Login is needed before private objects can be used. */
#define CKF_LOGIN_REQUIRED                0x00000004UL
#define CKF_USER_PIN_INITIALIZED          0x00000008UL
#define CKF_RESTORE_KEY_NOT_NEEDED        0x00000020UL
#define CKF_CLOCK_ON_TOKEN                0x00000040UL
/* When set, the PIN is entered outside the application, and C_Login is called with a null PIN and
   length 0. */
#define CKF_PROTECTED_AUTHENTICATION_PATH 0x00000100UL
#define CKF_DUAL_CRYPTO_OPERATIONS        0x00000200UL
/* Set once the token has been initialised with C_InitToken. */
#define CKF_TOKEN_INITIALIZED             0x00000400UL
#define CKF_SECONDARY_AUTHENTICATION      0x00000800UL
/* The PIN status bits come in a user group (0x10000 to 0x80000) and an SO group (0x100000 to
   0x800000); each SO bit is its user bit shifted left by 4, for example 0x10000 << 4 = 0x100000. */
#define CKF_USER_PIN_COUNT_LOW            0x00010000UL
#define CKF_USER_PIN_FINAL_TRY            0x00020000UL
#define CKF_USER_PIN_LOCKED               0x00040000UL
#define CKF_USER_PIN_TO_BE_CHANGED        0x00080000UL
#define CKF_SO_PIN_COUNT_LOW              0x00100000UL
#define CKF_SO_PIN_FINAL_TRY              0x00200000UL
#define CKF_SO_PIN_LOCKED                 0x00400000UL
#define CKF_SO_PIN_TO_BE_CHANGED          0x00800000UL

/* CK_SESSION_INFO.flags and C_OpenSession flags */
#define CKF_RW_SESSION                    0x00000002UL
/* C_OpenSession calls must include CKF_SERIAL_SESSION; a call without it is answered with
   CKR_SESSION_PARALLEL_NOT_SUPPORTED (0xB4). */
#define CKF_SERIAL_SESSION                0x00000004UL

/* CK_MECHANISM_INFO.flags */
#define CKF_HW                            0x00000001UL
/* The operation bits run from CKF_ENCRYPT (0x100) to CKF_DERIVE (0x80000); a mechanism reports
   each operation it supports. */
#define CKF_ENCRYPT                       0x00000100UL
#define CKF_DECRYPT                       0x00000200UL
#define CKF_DIGEST                        0x00000400UL
#define CKF_SIGN                          0x00000800UL
#define CKF_SIGN_RECOVER                  0x00001000UL
#define CKF_VERIFY                        0x00002000UL
#define CKF_VERIFY_RECOVER                0x00004000UL
#define CKF_GENERATE                      0x00008000UL
#define CKF_GENERATE_KEY_PAIR             0x00010000UL
#define CKF_WRAP                          0x00020000UL
#define CKF_UNWRAP                        0x00040000UL
#define CKF_DERIVE                        0x00080000UL
/* The elliptic-curve bits describe the field types, parameter forms and point encodings a
   mechanism accepts. */
#define CKF_EC_F_P                        0x00100000UL
#define CKF_EC_F_2M                       0x00200000UL
#define CKF_EC_ECPARAMETERS               0x00400000UL
#define CKF_EC_NAMEDCURVE                 0x00800000UL
#define CKF_EC_UNCOMPRESS                 0x01000000UL
#define CKF_EC_COMPRESS                   0x02000000UL
/* Bit 31 marks further flags beyond those defined here. */
#define CKF_EXTENSION                     0x80000000UL

/* CK_C_INITIALIZE_ARGS.flags */
#define CKF_LIBRARY_CANT_CREATE_OS_THREADS 0x00000001UL
/* Lets the module use the platform's own locking primitives. */
#define CKF_OS_LOCKING_OK                 0x00000002UL

/* C_WaitForSlotEvent flags */
#define CKF_DONT_BLOCK                    0x00000001UL

/* Attribute type bit marking attributes whose value is a CK_ATTRIBUTE array */
#define CKF_ARRAY_ATTRIBUTE               0x40000000UL

/* ======================================================================
 * Constants: users, session states, notifications
 * ====================================================================== */

/* CK_USER_TYPE */
#define CKU_SO                            0UL
/* CKU_SO is 0, so a zeroed CK_USER_TYPE means the security officer, not the normal user. */
#define CKU_USER                          1UL
/* Used to log in again for a single operation on a key whose CKA_ALWAYS_AUTHENTICATE is true. */
#define CKU_CONTEXT_SPECIFIC              2UL

/* CK_STATE */
#define CKS_RO_PUBLIC_SESSION             0UL
/* The read-only states are 0 and 1 and the read-write states 2 to 4; which group a session is in
   follows from CKF_RW_SESSION at C_OpenSession. */
#define CKS_RO_USER_FUNCTIONS             1UL
#define CKS_RW_PUBLIC_SESSION             2UL
#define CKS_RW_USER_FUNCTIONS             3UL
#define CKS_RW_SO_FUNCTIONS               4UL

/* CK_NOTIFICATION */
#define CKN_SURRENDER                     0UL

/* ======================================================================
 * Constants: object classes, hardware features, key and certificate types
 * ====================================================================== */

/* CK_OBJECT_CLASS */
#define CKO_DATA                          0x00000000UL
/* CKO_DATA is 0, so a zero-initialised CK_OBJECT_CLASS reads as the data object class rather than
   as unset. */
#define CKO_CERTIFICATE                   0x00000001UL
#define CKO_PUBLIC_KEY                    0x00000002UL
#define CKO_PRIVATE_KEY                   0x00000003UL
#define CKO_SECRET_KEY                    0x00000004UL
#define CKO_HW_FEATURE                    0x00000005UL
#define CKO_DOMAIN_PARAMETERS             0x00000006UL
#define CKO_MECHANISM                     0x00000007UL
/* Class values with bit 31 set are vendor-defined; on LP64 only that bit is set, and the upper 32
   bits of the CK_ULONG stay zero. */
#define CKO_VENDOR_DEFINED                0x80000000UL

/* CK_HW_FEATURE_TYPE */
#define CKH_MONOTONIC_COUNTER             0x00000001UL
/* Kinds of hardware feature object, stored in CKA_HW_FEATURE_TYPE. */
#define CKH_CLOCK                         0x00000002UL
#define CKH_USER_INTERFACE                0x00000003UL
#define CKH_VENDOR_DEFINED                0x80000000UL

/* CK_KEY_TYPE */
#define CKK_RSA                           0x00000000UL
/* Asymmetric key types take 0 to 5 and secret key types start at CKK_GENERIC_SECRET (0x10). */
#define CKK_DSA                           0x00000001UL
#define CKK_DH                            0x00000002UL
/* CKK_ECDSA and CKK_EC share the value 3, so a switch on key type can use only one of them as a
   case label. */
#define CKK_ECDSA                         0x00000003UL /* older name of CKK_EC */
#define CKK_EC                            0x00000003UL
#define CKK_X9_42_DH                      0x00000004UL
#define CKK_KEA                           0x00000005UL
#define CKK_GENERIC_SECRET                0x00000010UL
#define CKK_RC2                           0x00000011UL
#define CKK_RC4                           0x00000012UL
#define CKK_DES                           0x00000013UL
#define CKK_DES2                          0x00000014UL
#define CKK_DES3                          0x00000015UL
#define CKK_CAST                          0x00000016UL
#define CKK_CAST3                         0x00000017UL
/* CKK_CAST5 and CKK_CAST128 share 0x18, with the same one-label limit in a switch. */
#define CKK_CAST5                         0x00000018UL /* older name of CKK_CAST128 */
#define CKK_CAST128                       0x00000018UL
#define CKK_RC5                           0x00000019UL
#define CKK_IDEA                          0x0000001AUL
#define CKK_SKIPJACK                      0x0000001BUL
#define CKK_BATON                         0x0000001CUL
#define CKK_JUNIPER                       0x0000001DUL
#define CKK_CDMF                          0x0000001EUL
/* CKK_AES is 0x1F; the key length itself is carried in CKA_VALUE_LEN, not in the type. */
#define CKK_AES                           0x0000001FUL
#define CKK_BLOWFISH                      0x00000020UL
#define CKK_TWOFISH                       0x00000021UL
#define CKK_VENDOR_DEFINED                0x80000000UL

/* CK_CERTIFICATE_TYPE */
#define CKC_X_509                         0x00000000UL
/* Certificate types, stored in CKA_CERTIFICATE_TYPE. */
#define CKC_X_509_ATTR_CERT               0x00000001UL
#define CKC_WTLS                          0x00000002UL
#define CKC_VENDOR_DEFINED                0x80000000UL

/* Values of CKA_CERTIFICATE_CATEGORY */
#define CK_CERTIFICATE_CATEGORY_UNSPECIFIED  0UL
/* Values of CKA_CERTIFICATE_CATEGORY, stored as a CK_ULONG of 8 bytes on LP64. */
#define CK_CERTIFICATE_CATEGORY_TOKEN_USER   1UL
#define CK_CERTIFICATE_CATEGORY_AUTHORITY    2UL
#define CK_CERTIFICATE_CATEGORY_OTHER_ENTITY 3UL

/* Values of CKA_JAVA_MIDP_SECURITY_DOMAIN */
#define CK_SECURITY_DOMAIN_UNSPECIFIED    0UL
/* Values of CKA_JAVA_MIDP_SECURITY_DOMAIN, also stored as a CK_ULONG. */
#define CK_SECURITY_DOMAIN_MANUFACTURER   1UL
#define CK_SECURITY_DOMAIN_OPERATOR       2UL
#define CK_SECURITY_DOMAIN_THIRD_PARTY    3UL

/* ======================================================================
 * Constants: attribute types (CK_ATTRIBUTE_TYPE)
 * ====================================================================== */

/* Common object attributes */
#define CKA_CLASS                         0x00000000UL
/* CKA_TOKEN holds a one-byte CK_BBOOL: true for an object kept on the token, false for one that
   lasts only as long as its session. */
#define CKA_TOKEN                         0x00000001UL
/* Objects whose CKA_PRIVATE is true are visible only after a successful C_Login. */
#define CKA_PRIVATE                       0x00000002UL
/* The label is UTF-8 with no terminator; its length is ulValueLen. */
#define CKA_LABEL                         0x00000003UL
#define CKA_APPLICATION                   0x00000010UL
/* CKA_VALUE holds an object's main value, such as a secret key's bytes or a certificate's
   encoding. */
#define CKA_VALUE                         0x00000011UL
#define CKA_OBJECT_ID                     0x00000012UL

/* Certificate attributes */
#define CKA_CERTIFICATE_TYPE              0x00000080UL
/* The certificate attributes from here to CKA_HASH_OF_ISSUER_PUBLIC_KEY hold byte strings, apart
   from the category and security domain values, which are CK_ULONG. */
#define CKA_ISSUER                        0x00000081UL
#define CKA_SERIAL_NUMBER                 0x00000082UL
#define CKA_AC_ISSUER                     0x00000083UL
#define CKA_OWNER                         0x00000084UL
#define CKA_ATTR_TYPES                    0x00000085UL
#define CKA_TRUSTED                       0x00000086UL
#define CKA_CERTIFICATE_CATEGORY          0x00000087UL
#define CKA_JAVA_MIDP_SECURITY_DOMAIN     0x00000088UL
#define CKA_URL                           0x00000089UL
#define CKA_HASH_OF_SUBJECT_PUBLIC_KEY    0x0000008AUL
#define CKA_HASH_OF_ISSUER_PUBLIC_KEY     0x0000008BUL
/* CKA_CHECK_VALUE holds a short checksum of a key or certificate value. */
#define CKA_CHECK_VALUE                   0x00000090UL

/* Key attributes */
#define CKA_KEY_TYPE                      0x00000100UL
/* The key attributes from here to CKA_DERIVE are mostly CK_BBOOL usage flags, one byte each;
   CKA_KEY_TYPE, CKA_SUBJECT and CKA_ID are the exceptions. */
#define CKA_SUBJECT                       0x00000101UL
#define CKA_ID                            0x00000102UL
/* Once CKA_SENSITIVE is true, reading the secret parts fails with CKR_ATTRIBUTE_SENSITIVE, and
   ulValueLen is set to CK_UNAVAILABLE_INFORMATION. */
#define CKA_SENSITIVE                     0x00000103UL
#define CKA_ENCRYPT                       0x00000104UL
#define CKA_DECRYPT                       0x00000105UL
#define CKA_WRAP                          0x00000106UL
#define CKA_UNWRAP                        0x00000107UL
#define CKA_SIGN                          0x00000108UL
#define CKA_SIGN_RECOVER                  0x00000109UL
#define CKA_VERIFY                        0x0000010AUL
#define CKA_VERIFY_RECOVER                0x0000010BUL
#define CKA_DERIVE                        0x0000010CUL
/* Start and end dates hold an 8-byte CK_DATE, or are empty with length 0. */
#define CKA_START_DATE                    0x00000110UL
#define CKA_END_DATE                      0x00000111UL

/* RSA key components */
#define CKA_MODULUS                       0x00000120UL
/* CKA_MODULUS_BITS is a CK_ULONG, while the modulus is big-endian bytes: a 2048-bit modulus is 256
   bytes. */
#define CKA_MODULUS_BITS                  0x00000121UL
/* Big-endian bytes without leading zeros: 65537 is the three bytes 01 00 01. */
#define CKA_PUBLIC_EXPONENT               0x00000122UL
#define CKA_PRIVATE_EXPONENT              0x00000123UL
/* The private-key components from here to CKA_COEFFICIENT are big-endian byte strings like the
   modulus. */
#define CKA_PRIME_1                       0x00000124UL
#define CKA_PRIME_2                       0x00000125UL
#define CKA_EXPONENT_1                    0x00000126UL
#define CKA_EXPONENT_2                    0x00000127UL
#define CKA_COEFFICIENT                   0x00000128UL

/* DSA / DH / KEA domain parameters */
#define CKA_PRIME                         0x00000130UL
/* DSA, DH and KEA domain parameters are big-endian byte strings; the _BITS forms are CK_ULONG
   sizes. */
#define CKA_SUBPRIME                      0x00000131UL
#define CKA_BASE                          0x00000132UL
#define CKA_PRIME_BITS                    0x00000133UL
#define CKA_SUBPRIME_BITS                 0x00000134UL
/* An alias of CKA_SUBPRIME_BITS, so both names give 0x134. */
#define CKA_SUB_PRIME_BITS                CKA_SUBPRIME_BITS

/* Secret key and key-lifecycle attributes */
#define CKA_VALUE_BITS                    0x00000160UL
/* CKA_VALUE_LEN is in bytes and stored as a CK_ULONG: a 256-bit AES key has 32. */
#define CKA_VALUE_LEN                     0x00000161UL
/* When CKA_EXTRACTABLE is false the key cannot be wrapped out of the token. */
#define CKA_EXTRACTABLE                   0x00000162UL
#define CKA_LOCAL                         0x00000163UL
/* CKA_NEVER_EXTRACTABLE and CKA_ALWAYS_SENSITIVE record a key's history and are set by the module,
   not by the caller. */
#define CKA_NEVER_EXTRACTABLE             0x00000164UL
#define CKA_ALWAYS_SENSITIVE              0x00000165UL
#define CKA_KEY_GEN_MECHANISM             0x00000166UL
/* When CKA_MODIFIABLE is false, C_SetAttributeValue on the object fails. */
#define CKA_MODIFIABLE                    0x00000170UL

/* Elliptic curve keys */
#define CKA_ECDSA_PARAMS                  0x00000180UL /* older name of CKA_EC_PARAMS */
/* CKA_ECDSA_PARAMS and CKA_EC_PARAMS share 0x180; the value is the DER encoding of the curve. */
#define CKA_EC_PARAMS                     0x00000180UL
/* The public point, held as a DER-encoded byte string. */
#define CKA_EC_POINT                      0x00000181UL

/* Secondary authentication (deprecated) and per-use authentication */
#define CKA_SECONDARY_AUTH                0x00000200UL
/* CKA_AUTH_PIN_FLAGS belongs to the deprecated secondary authentication scheme. */
#define CKA_AUTH_PIN_FLAGS                0x00000201UL
/* Keys with CKA_ALWAYS_AUTHENTICATE true need a CKU_CONTEXT_SPECIFIC login for each operation. */
#define CKA_ALWAYS_AUTHENTICATE           0x00000202UL

/* Wrapping policy */
#define CKA_WRAP_WITH_TRUSTED             0x00000210UL
/* 0x40000000 | 0x211 = 0x40000211; the value is an array of CK_ATTRIBUTE, so ulValueLen is the
   entry count times 24 on LP64, for example 48 for two entries. */
#define CKA_WRAP_TEMPLATE                 (CKF_ARRAY_ATTRIBUTE | 0x00000211UL)
/* 0x40000000 | 0x212 = 0x40000212, with the same array form as CKA_WRAP_TEMPLATE. */
#define CKA_UNWRAP_TEMPLATE               (CKF_ARRAY_ATTRIBUTE | 0x00000212UL)

/* Hardware feature objects */
#define CKA_HW_FEATURE_TYPE               0x00000300UL
/* Attributes of hardware feature objects; the two BBOOL ones apply to monotonic counters. */
#define CKA_RESET_ON_INIT                 0x00000301UL
#define CKA_HAS_RESET                     0x00000302UL

/* User interface hardware feature */
#define CKA_PIXEL_X                       0x00000400UL
/* Attributes of the user interface hardware feature: sizes and counts as CK_ULONG, character sets
   and types as byte strings. */
#define CKA_PIXEL_Y                       0x00000401UL
#define CKA_RESOLUTION                    0x00000402UL
#define CKA_CHAR_ROWS                     0x00000403UL
#define CKA_CHAR_COLUMNS                  0x00000404UL
#define CKA_COLOR                         0x00000405UL
#define CKA_BITS_PER_PIXEL                0x00000406UL
#define CKA_CHAR_SETS                     0x00000480UL
#define CKA_ENCODING_METHODS              0x00000481UL
#define CKA_MIME_TYPES                    0x00000482UL

/* Mechanism objects */
#define CKA_MECHANISM_TYPE                0x00000500UL
/* CMS attribute lists of mechanism objects, held as byte strings. */
#define CKA_REQUIRED_CMS_ATTRIBUTES       0x00000501UL
#define CKA_DEFAULT_CMS_ATTRIBUTES        0x00000502UL
#define CKA_SUPPORTED_CMS_ATTRIBUTES      0x00000503UL
/* 0x40000000 | 0x600 = 0x40000600; among the attribute constants here only this one and the two
   wrap templates carry the CKF_ARRAY_ATTRIBUTE bit. */
#define CKA_ALLOWED_MECHANISMS            (CKF_ARRAY_ATTRIBUTE | 0x00000600UL)

/* Attribute types with bit 31 set are vendor-defined. */
#define CKA_VENDOR_DEFINED                0x80000000UL

/* ======================================================================
 * Constants: mechanism types (CK_MECHANISM_TYPE)
 * ====================================================================== */

/* RSA */
#define CKM_RSA_PKCS_KEY_PAIR_GEN         0x00000000UL
/* CKM_RSA_PKCS takes no parameter, so pParameter is null and ulParameterLen 0. */
#define CKM_RSA_PKCS                      0x00000001UL
#define CKM_RSA_9796                      0x00000002UL
/* Raw RSA with no padding. */
#define CKM_RSA_X_509                     0x00000003UL
#define CKM_MD2_RSA_PKCS                  0x00000004UL
#define CKM_MD5_RSA_PKCS                  0x00000005UL
#define CKM_SHA1_RSA_PKCS                 0x00000006UL
#define CKM_RIPEMD128_RSA_PKCS            0x00000007UL
#define CKM_RIPEMD160_RSA_PKCS            0x00000008UL
/* Takes CK_RSA_PKCS_OAEP_PARAMS as its parameter. */
#define CKM_RSA_PKCS_OAEP                 0x00000009UL
#define CKM_RSA_X9_31_KEY_PAIR_GEN        0x0000000AUL
#define CKM_RSA_X9_31                     0x0000000BUL
#define CKM_SHA1_RSA_X9_31                0x0000000CUL
/* Takes CK_RSA_PKCS_PSS_PARAMS; the hashed PSS mechanisms take the same structure. */
#define CKM_RSA_PKCS_PSS                  0x0000000DUL
#define CKM_SHA1_RSA_PKCS_PSS             0x0000000EUL

/* DSA */
#define CKM_DSA_KEY_PAIR_GEN              0x00000010UL
/* DSA signs a digest computed beforehand; CKM_DSA_SHA1 hashes the data itself. */
#define CKM_DSA                           0x00000011UL
#define CKM_DSA_SHA1                      0x00000012UL

/* Diffie-Hellman */
#define CKM_DH_PKCS_KEY_PAIR_GEN          0x00000020UL
/* The parameter is the other party's public value as raw bytes, not a structure. */
#define CKM_DH_PKCS_DERIVE                0x00000021UL
#define CKM_X9_42_DH_KEY_PAIR_GEN         0x00000030UL
/* The X9.42 mechanisms take the DH1, DH2 and MQV parameter structures respectively. */
#define CKM_X9_42_DH_DERIVE               0x00000031UL
#define CKM_X9_42_DH_HYBRID_DERIVE        0x00000032UL
#define CKM_X9_42_MQV_DERIVE              0x00000033UL

/* RSA with SHA-2 */
#define CKM_SHA256_RSA_PKCS               0x00000040UL
#define CKM_SHA384_RSA_PKCS               0x00000041UL
#define CKM_SHA512_RSA_PKCS               0x00000042UL
#define CKM_SHA256_RSA_PKCS_PSS           0x00000043UL
#define CKM_SHA384_RSA_PKCS_PSS           0x00000044UL
#define CKM_SHA512_RSA_PKCS_PSS           0x00000045UL
#define CKM_SHA224_RSA_PKCS               0x00000046UL
#define CKM_SHA224_RSA_PKCS_PSS           0x00000047UL

/* RC2 */
#define CKM_RC2_KEY_GEN                   0x00000100UL
/* ECB takes CK_RC2_PARAMS, the CBC forms CK_RC2_CBC_PARAMS, and MAC_GENERAL
   CK_RC2_MAC_GENERAL_PARAMS. */
#define CKM_RC2_ECB                       0x00000101UL
#define CKM_RC2_CBC                       0x00000102UL
#define CKM_RC2_MAC                       0x00000103UL
#define CKM_RC2_MAC_GENERAL               0x00000104UL
#define CKM_RC2_CBC_PAD                   0x00000105UL

/* RC4 */
#define CKM_RC4_KEY_GEN                   0x00000110UL
/* RC4 is a stream cipher and takes no parameter. */
#define CKM_RC4                           0x00000111UL

/* DES */
#define CKM_DES_KEY_GEN                   0x00000120UL
/* The block cipher families share one numbering pattern: key generation, ECB, CBC, MAC,
   MAC_GENERAL and CBC_PAD at offsets 0 to 5 from their base, for example DES at 0x120 to 0x125 and
   AES at 0x1080 to 0x1085. */
#define CKM_DES_ECB                       0x00000121UL
/* The CBC parameter is the IV as raw bytes: 8 for DES. */
#define CKM_DES_CBC                       0x00000122UL
#define CKM_DES_MAC                       0x00000123UL
#define CKM_DES_MAC_GENERAL               0x00000124UL
#define CKM_DES_CBC_PAD                   0x00000125UL

/* Double- and triple-length DES */
#define CKM_DES2_KEY_GEN                  0x00000130UL
/* DES2 has a key generation mechanism only; the DES3 operations serve both key lengths. */
#define CKM_DES3_KEY_GEN                  0x00000131UL
#define CKM_DES3_ECB                      0x00000132UL
#define CKM_DES3_CBC                      0x00000133UL
#define CKM_DES3_MAC                      0x00000134UL
#define CKM_DES3_MAC_GENERAL              0x00000135UL
#define CKM_DES3_CBC_PAD                  0x00000136UL

/* CDMF */
#define CKM_CDMF_KEY_GEN                  0x00000140UL
#define CKM_CDMF_ECB                      0x00000141UL
#define CKM_CDMF_CBC                      0x00000142UL
#define CKM_CDMF_MAC                      0x00000143UL
#define CKM_CDMF_MAC_GENERAL              0x00000144UL
#define CKM_CDMF_CBC_PAD                  0x00000145UL

/* DES feedback modes */
#define CKM_DES_OFB64                     0x00000150UL
/* The DES feedback modes have no gaps and follow the CBC pattern's IV parameter. */
#define CKM_DES_OFB8                      0x00000151UL
#define CKM_DES_CFB64                     0x00000152UL
#define CKM_DES_CFB8                      0x00000153UL

/* Message digests and HMACs */
#define CKM_MD2                           0x00000200UL
/* Each digest comes in three forms, plain, HMAC and HMAC_GENERAL at offsets 0 to 2; HMAC_GENERAL
   takes CK_MAC_GENERAL_PARAMS. */
#define CKM_MD2_HMAC                      0x00000201UL
#define CKM_MD2_HMAC_GENERAL              0x00000202UL
#define CKM_MD5                           0x00000210UL
#define CKM_MD5_HMAC                      0x00000211UL
#define CKM_MD5_HMAC_GENERAL              0x00000212UL
#define CKM_SHA_1                         0x00000220UL
#define CKM_SHA_1_HMAC                    0x00000221UL
#define CKM_SHA_1_HMAC_GENERAL            0x00000222UL
#define CKM_RIPEMD128                     0x00000230UL
#define CKM_RIPEMD128_HMAC                0x00000231UL
#define CKM_RIPEMD128_HMAC_GENERAL        0x00000232UL
#define CKM_RIPEMD160                     0x00000240UL
#define CKM_RIPEMD160_HMAC                0x00000241UL
#define CKM_RIPEMD160_HMAC_GENERAL        0x00000242UL
#define CKM_SHA256                        0x00000250UL
#define CKM_SHA256_HMAC                   0x00000251UL
#define CKM_SHA256_HMAC_GENERAL           0x00000252UL
/* SHA-224 sits at 0x255, within the SHA-256 block, instead of having a base of its own. */
#define CKM_SHA224                        0x00000255UL
#define CKM_SHA224_HMAC                   0x00000256UL
#define CKM_SHA224_HMAC_GENERAL           0x00000257UL
#define CKM_SHA384                        0x00000260UL
#define CKM_SHA384_HMAC                   0x00000261UL
#define CKM_SHA384_HMAC_GENERAL           0x00000262UL
#define CKM_SHA512                        0x00000270UL
#define CKM_SHA512_HMAC                   0x00000271UL
#define CKM_SHA512_HMAC_GENERAL           0x00000272UL

/* CAST */
#define CKM_CAST_KEY_GEN                  0x00000300UL
/* CAST and CAST3 follow the block cipher numbering pattern with bases 0x300 and 0x310. */
#define CKM_CAST_ECB                      0x00000301UL
#define CKM_CAST_CBC                      0x00000302UL
#define CKM_CAST_MAC                      0x00000303UL
#define CKM_CAST_MAC_GENERAL              0x00000304UL
#define CKM_CAST_CBC_PAD                  0x00000305UL
#define CKM_CAST3_KEY_GEN                 0x00000310UL
#define CKM_CAST3_ECB                     0x00000311UL
#define CKM_CAST3_CBC                     0x00000312UL
#define CKM_CAST3_MAC                     0x00000313UL
#define CKM_CAST3_MAC_GENERAL             0x00000314UL
#define CKM_CAST3_CBC_PAD                 0x00000315UL
#define CKM_CAST5_KEY_GEN                 0x00000320UL
/* Each CAST5 name shares its value with a CAST128 name, from 0x320 to 0x325. */
#define CKM_CAST128_KEY_GEN               0x00000320UL
#define CKM_CAST5_ECB                     0x00000321UL
#define CKM_CAST128_ECB                   0x00000321UL
#define CKM_CAST5_CBC                     0x00000322UL
#define CKM_CAST128_CBC                   0x00000322UL
#define CKM_CAST5_MAC                     0x00000323UL
#define CKM_CAST128_MAC                   0x00000323UL
#define CKM_CAST5_MAC_GENERAL             0x00000324UL
#define CKM_CAST128_MAC_GENERAL           0x00000324UL
#define CKM_CAST5_CBC_PAD                 0x00000325UL
#define CKM_CAST128_CBC_PAD               0x00000325UL

/* RC5 */
#define CKM_RC5_KEY_GEN                   0x00000330UL
/* RC5 mechanisms take CK_RC5_PARAMS, CK_RC5_CBC_PARAMS or CK_RC5_MAC_GENERAL_PARAMS. */
#define CKM_RC5_ECB                       0x00000331UL
#define CKM_RC5_CBC                       0x00000332UL
#define CKM_RC5_MAC                       0x00000333UL
#define CKM_RC5_MAC_GENERAL               0x00000334UL
#define CKM_RC5_CBC_PAD                   0x00000335UL

/* IDEA */
#define CKM_IDEA_KEY_GEN                  0x00000340UL
/* IDEA follows the block cipher pattern with base 0x340. */
#define CKM_IDEA_ECB                      0x00000341UL
#define CKM_IDEA_CBC                      0x00000342UL
#define CKM_IDEA_MAC                      0x00000343UL
#define CKM_IDEA_MAC_GENERAL              0x00000344UL
#define CKM_IDEA_CBC_PAD                  0x00000345UL

/* Generic secret keys and simple key derivation */
#define CKM_GENERIC_SECRET_KEY_GEN        0x00000350UL
/* BASE_AND_KEY takes the handle of the second key as its parameter, the DATA forms take
   CK_KEY_DERIVATION_STRING_DATA, and EXTRACT_KEY_FROM_KEY takes CK_EXTRACT_PARAMS. */
#define CKM_CONCATENATE_BASE_AND_KEY      0x00000360UL
#define CKM_CONCATENATE_BASE_AND_DATA     0x00000362UL
#define CKM_CONCATENATE_DATA_AND_BASE     0x00000363UL
#define CKM_XOR_BASE_AND_DATA             0x00000364UL
#define CKM_EXTRACT_KEY_FROM_KEY          0x00000365UL

/* SSL 3.0 and TLS 1.0 */
#define CKM_SSL3_PRE_MASTER_KEY_GEN       0x00000370UL
/* Takes CK_SSL3_MASTER_KEY_DERIVE_PARAMS. */
#define CKM_SSL3_MASTER_KEY_DERIVE        0x00000371UL
/* Takes CK_SSL3_KEY_MAT_PARAMS, and the derived keys come back through its pReturnedKeyMaterial. */
#define CKM_SSL3_KEY_AND_MAC_DERIVE       0x00000372UL
#define CKM_SSL3_MASTER_KEY_DERIVE_DH     0x00000373UL
#define CKM_TLS_PRE_MASTER_KEY_GEN        0x00000374UL
#define CKM_TLS_MASTER_KEY_DERIVE         0x00000375UL
#define CKM_TLS_KEY_AND_MAC_DERIVE        0x00000376UL
#define CKM_TLS_MASTER_KEY_DERIVE_DH      0x00000377UL
/* Takes CK_TLS_PRF_PARAMS. */
#define CKM_TLS_PRF                       0x00000378UL
#define CKM_SSL3_MD5_MAC                  0x00000380UL
#define CKM_SSL3_SHA1_MAC                 0x00000381UL

/* Key derivation by digesting */
#define CKM_MD5_KEY_DERIVATION            0x00000390UL
/* Key derivation by digesting: the derived key is the digest of the base key. */
#define CKM_MD2_KEY_DERIVATION            0x00000391UL
#define CKM_SHA1_KEY_DERIVATION           0x00000392UL
#define CKM_SHA256_KEY_DERIVATION         0x00000393UL
#define CKM_SHA384_KEY_DERIVATION         0x00000394UL
#define CKM_SHA512_KEY_DERIVATION         0x00000395UL
#define CKM_SHA224_KEY_DERIVATION         0x00000396UL

/* Password-based encryption and authentication */
#define CKM_PBE_MD2_DES_CBC               0x000003A0UL
/* The PBE mechanisms take CK_PBE_PARAMS; the CAST5 and CAST128 names again share values. */
#define CKM_PBE_MD5_DES_CBC               0x000003A1UL
#define CKM_PBE_MD5_CAST_CBC              0x000003A2UL
#define CKM_PBE_MD5_CAST3_CBC             0x000003A3UL
#define CKM_PBE_MD5_CAST5_CBC             0x000003A4UL
#define CKM_PBE_MD5_CAST128_CBC           0x000003A4UL
#define CKM_PBE_SHA1_CAST5_CBC            0x000003A5UL
#define CKM_PBE_SHA1_CAST128_CBC          0x000003A5UL
#define CKM_PBE_SHA1_RC4_128              0x000003A6UL
#define CKM_PBE_SHA1_RC4_40               0x000003A7UL
#define CKM_PBE_SHA1_DES3_EDE_CBC         0x000003A8UL
#define CKM_PBE_SHA1_DES2_EDE_CBC         0x000003A9UL
#define CKM_PBE_SHA1_RC2_128_CBC          0x000003AAUL
#define CKM_PBE_SHA1_RC2_40_CBC           0x000003ABUL
/* Takes CK_PKCS5_PBKD2_PARAMS. */
#define CKM_PKCS5_PBKD2                   0x000003B0UL
#define CKM_PBA_SHA1_WITH_SHA1_HMAC       0x000003C0UL

/* WTLS */
#define CKM_WTLS_PRE_MASTER_KEY_GEN       0x000003D0UL
/* The WTLS mechanisms take the WTLS parameter structures defined above. */
#define CKM_WTLS_MASTER_KEY_DERIVE        0x000003D1UL
#define CKM_WTLS_MASTER_KEY_DERIVE_DH_ECC 0x000003D2UL
#define CKM_WTLS_PRF                      0x000003D3UL
#define CKM_WTLS_SERVER_KEY_AND_MAC_DERIVE 0x000003D4UL
#define CKM_WTLS_CLIENT_KEY_AND_MAC_DERIVE 0x000003D5UL

/* Miscellaneous key wrapping */
#define CKM_KEY_WRAP_LYNKS                0x00000400UL
/* Takes CK_KEY_WRAP_SET_OAEP_PARAMS. */
#define CKM_KEY_WRAP_SET_OAEP             0x00000401UL

/* CMS signatures */
#define CKM_CMS_SIG                       0x00000500UL

/* SKIPJACK */
#define CKM_SKIPJACK_KEY_GEN              0x00001000UL
/* SKIPJACK modes run from ECB64 at 0x1001 to CFB8 at 0x1007. */
#define CKM_SKIPJACK_ECB64                0x00001001UL
#define CKM_SKIPJACK_CBC64                0x00001002UL
#define CKM_SKIPJACK_OFB64                0x00001003UL
#define CKM_SKIPJACK_CFB64                0x00001004UL
#define CKM_SKIPJACK_CFB32                0x00001005UL
#define CKM_SKIPJACK_CFB16                0x00001006UL
#define CKM_SKIPJACK_CFB8                 0x00001007UL
#define CKM_SKIPJACK_WRAP                 0x00001008UL
#define CKM_SKIPJACK_PRIVATE_WRAP         0x00001009UL
#define CKM_SKIPJACK_RELAYX               0x0000100AUL

/* KEA */
#define CKM_KEA_KEY_PAIR_GEN              0x00001010UL
/* Takes CK_KEA_DERIVE_PARAMS. */
#define CKM_KEA_KEY_DERIVE                0x00001011UL
#define CKM_FORTEZZA_TIMESTAMP            0x00001020UL

/* BATON */
#define CKM_BATON_KEY_GEN                 0x00001030UL
/* BATON modes run from 0x1031 to 0x1036. */
#define CKM_BATON_ECB128                  0x00001031UL
#define CKM_BATON_ECB96                   0x00001032UL
#define CKM_BATON_CBC128                  0x00001033UL
#define CKM_BATON_COUNTER                 0x00001034UL
#define CKM_BATON_SHUFFLE                 0x00001035UL
#define CKM_BATON_WRAP                    0x00001036UL

/* Elliptic curve */
#define CKM_ECDSA_KEY_PAIR_GEN            0x00001040UL /* older name of CKM_EC_KEY_PAIR_GEN */
/* CKM_ECDSA_KEY_PAIR_GEN and CKM_EC_KEY_PAIR_GEN share 0x1040. */
#define CKM_EC_KEY_PAIR_GEN               0x00001040UL
/* CKM_ECDSA signs a digest the caller has already computed; CKM_ECDSA_SHA1 and the v2.40 forms
   hash the data themselves. */
#define CKM_ECDSA                         0x00001041UL
#define CKM_ECDSA_SHA1                    0x00001042UL
#define CKM_ECDSA_SHA224                  0x00001043UL /* v2.40 */
#define CKM_ECDSA_SHA256                  0x00001044UL /* v2.40 */
#define CKM_ECDSA_SHA384                  0x00001045UL /* v2.40 */
#define CKM_ECDSA_SHA512                  0x00001046UL /* v2.40 */
/* Both ECDH mechanisms take CK_ECDH1_DERIVE_PARAMS. */
#define CKM_ECDH1_DERIVE                  0x00001050UL
#define CKM_ECDH1_COFACTOR_DERIVE         0x00001051UL
/* Takes CK_ECMQV_DERIVE_PARAMS. */
#define CKM_ECMQV_DERIVE                  0x00001052UL

/* JUNIPER */
#define CKM_JUNIPER_KEY_GEN               0x00001060UL
/* JUNIPER modes run from 0x1061 to 0x1065. */
#define CKM_JUNIPER_ECB128                0x00001061UL
#define CKM_JUNIPER_CBC128                0x00001062UL
#define CKM_JUNIPER_COUNTER               0x00001063UL
#define CKM_JUNIPER_SHUFFLE               0x00001064UL
#define CKM_JUNIPER_WRAP                  0x00001065UL
#define CKM_FASTHASH                      0x00001070UL

/* AES */
#define CKM_AES_KEY_GEN                   0x00001080UL
/* The AES CBC parameter is a 16-byte IV. */
#define CKM_AES_ECB                       0x00001081UL
#define CKM_AES_CBC                       0x00001082UL
#define CKM_AES_MAC                       0x00001083UL
#define CKM_AES_MAC_GENERAL               0x00001084UL
#define CKM_AES_CBC_PAD                   0x00001085UL

/* Blowfish and Twofish */
#define CKM_BLOWFISH_KEY_GEN              0x00001090UL
/* Blowfish and Twofish define only key generation and CBC. */
#define CKM_BLOWFISH_CBC                  0x00001091UL
#define CKM_TWOFISH_KEY_GEN               0x00001092UL
#define CKM_TWOFISH_CBC                   0x00001093UL

/* Key derivation by encrypting data */
#define CKM_DES_ECB_ENCRYPT_DATA          0x00001100UL
/* The ECB forms take CK_KEY_DERIVATION_STRING_DATA; the CBC forms take the DES or AES
   CBC_ENCRYPT_DATA structures. */
#define CKM_DES_CBC_ENCRYPT_DATA          0x00001101UL
#define CKM_DES3_ECB_ENCRYPT_DATA         0x00001102UL
#define CKM_DES3_CBC_ENCRYPT_DATA         0x00001103UL
#define CKM_AES_ECB_ENCRYPT_DATA          0x00001104UL
#define CKM_AES_CBC_ENCRYPT_DATA          0x00001105UL

/* Domain parameter generation */
#define CKM_DSA_PARAMETER_GEN             0x00002000UL
/* Parameter generation mechanisms create domain parameter objects, not keys. */
#define CKM_DH_PKCS_PARAMETER_GEN         0x00002001UL
#define CKM_X9_42_DH_PARAMETER_GEN        0x00002002UL

/* Mechanism types with bit 31 set are vendor-defined. */
#define CKM_VENDOR_DEFINED                0x80000000UL

/* ======================================================================
 * Constants: mechanism parameter values
 * ====================================================================== */

/* CK_RSA_PKCS_MGF_TYPE: mask generation functions for OAEP and PSS */
#define CKG_MGF1_SHA1                     0x00000001UL
/* SHA-224 was given 5, after SHA-512, so these values do not follow hash size. */
#define CKG_MGF1_SHA256                   0x00000002UL
#define CKG_MGF1_SHA384                   0x00000003UL
#define CKG_MGF1_SHA512                   0x00000004UL
#define CKG_MGF1_SHA224                   0x00000005UL

/* CK_RSA_PKCS_OAEP_SOURCE_TYPE */
#define CKZ_DATA_SPECIFIED                0x00000001UL

/* CK_EC_KDF_TYPE and CK_X9_42_DH_KDF_TYPE */
#define CKD_NULL                          0x00000001UL
/* The KDF choices used by the ECDH and X9.42 parameter structures. */
#define CKD_SHA1_KDF                      0x00000002UL
#define CKD_SHA1_KDF_ASN1                 0x00000003UL
#define CKD_SHA1_KDF_CONCATENATE          0x00000004UL

/* CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE */
#define CKZ_SALT_SPECIFIED                0x00000001UL

/* CK_PKCS5_PBKDF2_PSEUDO_RANDOM_FUNCTION_TYPE */
#define CKP_PKCS5_PBKD2_HMAC_SHA1         0x00000001UL

/* ======================================================================
 * Constants: return values (CK_RV)
 * ====================================================================== */

#define CKR_OK                                0x00000000UL
#define CKR_CANCEL                            0x00000001UL
/* The module could not allocate host memory. */
#define CKR_HOST_MEMORY                       0x00000002UL
/* The slot id is not one the module knows. */
#define CKR_SLOT_ID_INVALID                   0x00000003UL
#define CKR_GENERAL_ERROR                     0x00000005UL
#define CKR_FUNCTION_FAILED                   0x00000006UL
/* Typically returned for a null pointer where one is required, or for inconsistent arguments. */
#define CKR_ARGUMENTS_BAD                     0x00000007UL
#define CKR_NO_EVENT                          0x00000008UL
#define CKR_NEED_TO_CREATE_THREADS            0x00000009UL
#define CKR_CANT_LOCK                         0x0000000AUL
#define CKR_ATTRIBUTE_READ_ONLY               0x00000010UL
/* The attribute exists but may not be revealed, for example a secret part of a key whose
   CKA_SENSITIVE is true. */
#define CKR_ATTRIBUTE_SENSITIVE               0x00000011UL
#define CKR_ATTRIBUTE_TYPE_INVALID            0x00000012UL
#define CKR_ATTRIBUTE_VALUE_INVALID           0x00000013UL
#define CKR_DATA_INVALID                      0x00000020UL
/* Input data has a length the operation cannot accept. */
#define CKR_DATA_LEN_RANGE                    0x00000021UL
#define CKR_DEVICE_ERROR                      0x00000030UL
#define CKR_DEVICE_MEMORY                     0x00000031UL
#define CKR_DEVICE_REMOVED                    0x00000032UL
#define CKR_ENCRYPTED_DATA_INVALID            0x00000040UL
#define CKR_ENCRYPTED_DATA_LEN_RANGE          0x00000041UL
#define CKR_FUNCTION_CANCELED                 0x00000050UL
#define CKR_FUNCTION_NOT_PARALLEL             0x00000051UL
#define CKR_FUNCTION_NOT_SUPPORTED            0x00000054UL
#define CKR_KEY_HANDLE_INVALID                0x00000060UL
#define CKR_KEY_SIZE_RANGE                    0x00000062UL
#define CKR_KEY_TYPE_INCONSISTENT             0x00000063UL
#define CKR_KEY_NOT_NEEDED                    0x00000064UL
#define CKR_KEY_CHANGED                       0x00000065UL
#define CKR_KEY_NEEDED                        0x00000066UL
#define CKR_KEY_INDIGESTIBLE                  0x00000067UL
#define CKR_KEY_FUNCTION_NOT_PERMITTED        0x00000068UL
#define CKR_KEY_NOT_WRAPPABLE                 0x00000069UL
#define CKR_KEY_UNEXTRACTABLE                 0x0000006AUL
#define CKR_MECHANISM_INVALID                 0x00000070UL
/* The mechanism's parameter block is wrong for that mechanism, in contents or in length. */
#define CKR_MECHANISM_PARAM_INVALID           0x00000071UL
#define CKR_OBJECT_HANDLE_INVALID             0x00000082UL
#define CKR_OPERATION_ACTIVE                  0x00000090UL
#define CKR_OPERATION_NOT_INITIALIZED         0x00000091UL
/* The tokauth fuzzer does not check C_Login's result, so an incorrect PIN here and a successful
   login both lead on to C_Logout. */
#define CKR_PIN_INCORRECT                     0x000000A0UL
#define CKR_PIN_INVALID                       0x000000A1UL
#define CKR_PIN_LEN_RANGE                     0x000000A2UL
#define CKR_PIN_EXPIRED                       0x000000A3UL
/* The PIN is locked after too many failures, which the CKF_ flags PIN_LOCKED bits also report. */
#define CKR_PIN_LOCKED                        0x000000A4UL
#define CKR_SESSION_CLOSED                    0x000000B0UL
#define CKR_SESSION_COUNT                     0x000000B1UL
/* The handle does not name an open session. */
#define CKR_SESSION_HANDLE_INVALID            0x000000B3UL
#define CKR_SESSION_PARALLEL_NOT_SUPPORTED    0x000000B4UL
#define CKR_SESSION_READ_ONLY                 0x000000B5UL
#define CKR_SESSION_EXISTS                    0x000000B6UL
#define CKR_SESSION_READ_ONLY_EXISTS          0x000000B7UL
#define CKR_SESSION_READ_WRITE_SO_EXISTS      0x000000B8UL
#define CKR_SIGNATURE_INVALID                 0x000000C0UL
#define CKR_SIGNATURE_LEN_RANGE               0x000000C1UL
#define CKR_TEMPLATE_INCOMPLETE               0x000000D0UL
#define CKR_TEMPLATE_INCONSISTENT             0x000000D1UL
#define CKR_TOKEN_NOT_PRESENT                 0x000000E0UL
#define CKR_TOKEN_NOT_RECOGNIZED              0x000000E1UL
#define CKR_TOKEN_WRITE_PROTECTED             0x000000E2UL
#define CKR_UNWRAPPING_KEY_HANDLE_INVALID     0x000000F0UL
#define CKR_UNWRAPPING_KEY_SIZE_RANGE         0x000000F1UL
#define CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT  0x000000F2UL
/* Login state is shared by an application's sessions on a token, so a second C_Login without
   C_Logout gets this code; the tokauth fuzzer logs out and closes its session after every input. */
#define CKR_USER_ALREADY_LOGGED_IN            0x00000100UL
/* The call needs a logged-in user, for example to use private objects. */
#define CKR_USER_NOT_LOGGED_IN                0x00000101UL
#define CKR_USER_PIN_NOT_INITIALIZED          0x00000102UL
#define CKR_USER_TYPE_INVALID                 0x00000103UL
#define CKR_USER_ANOTHER_ALREADY_LOGGED_IN    0x00000104UL
#define CKR_USER_TOO_MANY_TYPES               0x00000105UL
#define CKR_WRAPPED_KEY_INVALID               0x00000110UL
#define CKR_WRAPPED_KEY_LEN_RANGE             0x00000112UL
#define CKR_WRAPPING_KEY_HANDLE_INVALID       0x00000113UL
#define CKR_WRAPPING_KEY_SIZE_RANGE           0x00000114UL
#define CKR_WRAPPING_KEY_TYPE_INCONSISTENT    0x00000115UL
#define CKR_RANDOM_SEED_NOT_SUPPORTED         0x00000120UL
#define CKR_RANDOM_NO_RNG                     0x00000121UL
#define CKR_DOMAIN_PARAMS_INVALID             0x00000130UL
#define CKR_CURVE_NOT_SUPPORTED               0x00000140UL /* v2.40 */
/* The output buffer was too small; the length pointer then holds the size needed, and the caller
   may try again with a larger buffer. */
#define CKR_BUFFER_TOO_SMALL                  0x00000150UL
#define CKR_SAVED_STATE_INVALID               0x00000160UL
#define CKR_INFORMATION_SENSITIVE             0x00000170UL
#define CKR_STATE_UNSAVEABLE                  0x00000180UL
/* Every call except C_Initialize and C_GetFunctionList gets this before a successful C_Initialize;
   the tokauth fuzzer initialises once, inside its static setUp. */
#define CKR_CRYPTOKI_NOT_INITIALIZED          0x00000190UL
/* A second C_Initialize without a C_Finalize between them gets this code. */
#define CKR_CRYPTOKI_ALREADY_INITIALIZED      0x00000191UL
#define CKR_MUTEX_BAD                         0x000001A0UL
#define CKR_MUTEX_NOT_LOCKED                  0x000001A1UL
#define CKR_FUNCTION_REJECTED                 0x00000200UL
/* Return values with bit 31 set are vendor-defined. */
#define CKR_VENDOR_DEFINED                    0x80000000UL

/* ======================================================================
 * Function pointer types
 * ====================================================================== */

struct CK_FUNCTION_LIST;
/* The struct is declared early so that the typedefs and C_GetFunctionList can refer to it before
   its body appears at the end of the header. */
typedef struct CK_FUNCTION_LIST CK_FUNCTION_LIST;
typedef CK_FUNCTION_LIST CK_PTR CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR CK_PTR CK_FUNCTION_LIST_PTR_PTR;

/* General-purpose functions */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Initialize)(CK_VOID_PTR pInitArgs);
/* Each CK_C_ typedef has exactly the signature of the matching entry point declared at the end, so
   the address of C_Finalize can be stored in a CK_C_Finalize. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Finalize)(CK_VOID_PTR pReserved);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetInfo)(CK_INFO_PTR pInfo);
/* The module writes a pointer to its own function table through the double pointer. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);

/* Slot and token management */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetSlotList)(
    CK_BBOOL tokenPresent,
    CK_SLOT_ID_PTR pSlotList,
    CK_ULONG_PTR pulCount);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetSlotInfo)(
    CK_SLOT_ID slotID,
    CK_SLOT_INFO_PTR pInfo);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetTokenInfo)(
    CK_SLOT_ID slotID,
    CK_TOKEN_INFO_PTR pInfo);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetMechanismList)(
    CK_SLOT_ID slotID,
    CK_MECHANISM_TYPE_PTR pMechanismList,
    CK_ULONG_PTR pulCount);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetMechanismInfo)(
    CK_SLOT_ID slotID,
    CK_MECHANISM_TYPE type,
    CK_MECHANISM_INFO_PTR pInfo);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_InitToken)(
    CK_SLOT_ID slotID,
    CK_UTF8CHAR_PTR pPin,
    CK_ULONG ulPinLen,
    CK_UTF8CHAR_PTR pLabel);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_InitPIN)(
    CK_SESSION_HANDLE hSession,
    CK_UTF8CHAR_PTR pPin,
    CK_ULONG ulPinLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SetPIN)(
    CK_SESSION_HANDLE hSession,
    CK_UTF8CHAR_PTR pOldPin,
    CK_ULONG ulOldLen,
    CK_UTF8CHAR_PTR pNewPin,
    CK_ULONG ulNewLen);

/* Session management */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_OpenSession)(
    CK_SLOT_ID slotID,
    CK_FLAGS flags,
    CK_VOID_PTR pApplication,
    CK_NOTIFY Notify,
    CK_SESSION_HANDLE_PTR phSession);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_CloseSession)(CK_SESSION_HANDLE hSession);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_CloseAllSessions)(CK_SLOT_ID slotID);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetSessionInfo)(
    CK_SESSION_HANDLE hSession,
    CK_SESSION_INFO_PTR pInfo);
/* Pairs with C_SetOperationState: the saved state is an opaque byte string with the usual in/out
   length. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetOperationState)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pOperationState,
    CK_ULONG_PTR pulOperationStateLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SetOperationState)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pOperationState,
    CK_ULONG ulOperationStateLen,
    CK_OBJECT_HANDLE hEncryptionKey,
    CK_OBJECT_HANDLE hAuthenticationKey);
/* The pointer types for C_Login and C_Logout match the entry points the tokauth fuzzer calls
   directly. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Login)(
    CK_SESSION_HANDLE hSession,
    CK_USER_TYPE userType,
    CK_UTF8CHAR_PTR pPin,
    CK_ULONG ulPinLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Logout)(CK_SESSION_HANDLE hSession);

/* Object management */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_CreateObject)(
    CK_SESSION_HANDLE hSession,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount,
    CK_OBJECT_HANDLE_PTR phObject);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_CopyObject)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount,
    CK_OBJECT_HANDLE_PTR phNewObject);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DestroyObject)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject);
/* C_GetObjectSize reports an approximate size in bytes through pulSize. */
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetObjectSize)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ULONG_PTR pulSize);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetAttributeValue)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SetAttributeValue)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_FindObjectsInit)(
    CK_SESSION_HANDLE hSession,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_FindObjects)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE_PTR phObject,
    CK_ULONG ulMaxObjectCount,
    CK_ULONG_PTR pulObjectCount);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_FindObjectsFinal)(CK_SESSION_HANDLE hSession);

/* Encryption */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_EncryptInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Encrypt)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pEncryptedData,
    CK_ULONG_PTR pulEncryptedDataLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_EncryptUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_EncryptFinal)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pLastEncryptedPart,
    CK_ULONG_PTR pulLastEncryptedPartLen);

/* Decryption */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DecryptInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Decrypt)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedData,
    CK_ULONG ulEncryptedDataLen,
    CK_BYTE_PTR pData,
    CK_ULONG_PTR pulDataLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DecryptUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG ulEncryptedPartLen,
    CK_BYTE_PTR pPart,
    CK_ULONG_PTR pulPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DecryptFinal)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pLastPart,
    CK_ULONG_PTR pulLastPartLen);

/* Message digesting */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DigestInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Digest)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pDigest,
    CK_ULONG_PTR pulDigestLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DigestUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DigestKey)(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DigestFinal)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pDigest,
    CK_ULONG_PTR pulDigestLen);

/* Signing and MACing */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SignInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Sign)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pSignature,
    CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SignUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SignFinal)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSignature,
    CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SignRecoverInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SignRecover)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pSignature,
    CK_ULONG_PTR pulSignatureLen);

/* Verification of signatures and MACs */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_VerifyInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_Verify)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pSignature,
    CK_ULONG ulSignatureLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_VerifyUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_VerifyFinal)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSignature,
    CK_ULONG ulSignatureLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_VerifyRecoverInit)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_VerifyRecover)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSignature,
    CK_ULONG ulSignatureLen,
    CK_BYTE_PTR pData,
    CK_ULONG_PTR pulDataLen);

/* Dual-function cryptographic operations */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DigestEncryptUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DecryptDigestUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG ulEncryptedPartLen,
    CK_BYTE_PTR pPart,
    CK_ULONG_PTR pulPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SignEncryptUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DecryptVerifyUpdate)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG ulEncryptedPartLen,
    CK_BYTE_PTR pPart,
    CK_ULONG_PTR pulPartLen);

/* Key management */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GenerateKey)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount,
    CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GenerateKeyPair)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_ATTRIBUTE_PTR pPublicKeyTemplate,
    CK_ULONG ulPublicKeyAttributeCount,
    CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
    CK_ULONG ulPrivateKeyAttributeCount,
    CK_OBJECT_HANDLE_PTR phPublicKey,
    CK_OBJECT_HANDLE_PTR phPrivateKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_WrapKey)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hWrappingKey,
    CK_OBJECT_HANDLE hKey,
    CK_BYTE_PTR pWrappedKey,
    CK_ULONG_PTR pulWrappedKeyLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_UnwrapKey)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hUnwrappingKey,
    CK_BYTE_PTR pWrappedKey,
    CK_ULONG ulWrappedKeyLen,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulAttributeCount,
    CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_DeriveKey)(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hBaseKey,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulAttributeCount,
    CK_OBJECT_HANDLE_PTR phKey);

/* Random number generation */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_SeedRandom)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSeed,
    CK_ULONG ulSeedLen);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GenerateRandom)(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR RandomData,
    CK_ULONG ulRandomLen);

/* Parallel function management (legacy) */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_GetFunctionStatus)(CK_SESSION_HANDLE hSession);
typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_CancelFunction)(CK_SESSION_HANDLE hSession);

/* Slot events */

typedef CK_RV (CK_CALL_SPEC CK_PTR CK_C_WaitForSlotEvent)(
    CK_FLAGS flags,
    CK_SLOT_ID_PTR pSlot,
    CK_VOID_PTR pReserved);

/* ======================================================================
 * Function list
 *
 * Returned by C_GetFunctionList: the interface version followed by one
 * pointer per entry point, in this fixed order (68 entries).
 * ====================================================================== */

struct CK_FUNCTION_LIST {
    /* version takes 2 bytes and is padded to 8 on LP64, so C_Initialize sits at offset 8 and each
       later pointer 8 bytes on; C_WaitForSlotEvent lands at 8 + 67 × 8 = 544 and the struct is 552
       bytes. */
    CK_VERSION version;

    /* General-purpose functions */
    CK_C_Initialize             C_Initialize;
    CK_C_Finalize               C_Finalize;
    CK_C_GetInfo                C_GetInfo;
    CK_C_GetFunctionList        C_GetFunctionList;

    /* Slot and token management */
    CK_C_GetSlotList            C_GetSlotList;
    CK_C_GetSlotInfo            C_GetSlotInfo;
    CK_C_GetTokenInfo           C_GetTokenInfo;
    CK_C_GetMechanismList       C_GetMechanismList;
    CK_C_GetMechanismInfo       C_GetMechanismInfo;
    CK_C_InitToken              C_InitToken;
    CK_C_InitPIN                C_InitPIN;
    CK_C_SetPIN                 C_SetPIN;

    /* Session management */
    CK_C_OpenSession            C_OpenSession;
    CK_C_CloseSession           C_CloseSession;
    CK_C_CloseAllSessions       C_CloseAllSessions;
    CK_C_GetSessionInfo         C_GetSessionInfo;
    CK_C_GetOperationState      C_GetOperationState;
    CK_C_SetOperationState      C_SetOperationState;
    /* C_Login is the 19th pointer: offset 8 + 18 × 8 = 152 on LP64. */
    CK_C_Login                  C_Login;
    CK_C_Logout                 C_Logout;

    /* Object management */
    CK_C_CreateObject           C_CreateObject;
    CK_C_CopyObject             C_CopyObject;
    CK_C_DestroyObject          C_DestroyObject;
    CK_C_GetObjectSize          C_GetObjectSize;
    CK_C_GetAttributeValue      C_GetAttributeValue;
    CK_C_SetAttributeValue      C_SetAttributeValue;
    CK_C_FindObjectsInit        C_FindObjectsInit;
    CK_C_FindObjects            C_FindObjects;
    CK_C_FindObjectsFinal       C_FindObjectsFinal;

    /* Encryption */
    CK_C_EncryptInit            C_EncryptInit;
    CK_C_Encrypt                C_Encrypt;
    CK_C_EncryptUpdate          C_EncryptUpdate;
    CK_C_EncryptFinal           C_EncryptFinal;

    /* Decryption */
    CK_C_DecryptInit            C_DecryptInit;
    CK_C_Decrypt                C_Decrypt;
    CK_C_DecryptUpdate          C_DecryptUpdate;
    CK_C_DecryptFinal           C_DecryptFinal;

    /* Message digesting */
    CK_C_DigestInit             C_DigestInit;
    CK_C_Digest                 C_Digest;
    CK_C_DigestUpdate           C_DigestUpdate;
    CK_C_DigestKey              C_DigestKey;
    CK_C_DigestFinal            C_DigestFinal;

    /* Signing and MACing */
    CK_C_SignInit               C_SignInit;
    CK_C_Sign                   C_Sign;
    CK_C_SignUpdate             C_SignUpdate;
    CK_C_SignFinal              C_SignFinal;
    CK_C_SignRecoverInit        C_SignRecoverInit;
    CK_C_SignRecover            C_SignRecover;

    /* Verification of signatures and MACs */
    CK_C_VerifyInit             C_VerifyInit;
    CK_C_Verify                 C_Verify;
    CK_C_VerifyUpdate           C_VerifyUpdate;
    CK_C_VerifyFinal            C_VerifyFinal;
    CK_C_VerifyRecoverInit      C_VerifyRecoverInit;
    CK_C_VerifyRecover          C_VerifyRecover;

    /* Dual-function cryptographic operations */
    CK_C_DigestEncryptUpdate    C_DigestEncryptUpdate;
    CK_C_DecryptDigestUpdate    C_DecryptDigestUpdate;
    CK_C_SignEncryptUpdate      C_SignEncryptUpdate;
    CK_C_DecryptVerifyUpdate    C_DecryptVerifyUpdate;

    /* Key management */
    CK_C_GenerateKey            C_GenerateKey;
    CK_C_GenerateKeyPair        C_GenerateKeyPair;
    CK_C_WrapKey                C_WrapKey;
    CK_C_UnwrapKey              C_UnwrapKey;
    CK_C_DeriveKey              C_DeriveKey;

    /* Random number generation */
    CK_C_SeedRandom             C_SeedRandom;
    CK_C_GenerateRandom         C_GenerateRandom;

    /* Parallel function management (legacy) */
    CK_C_GetFunctionStatus      C_GetFunctionStatus;
    CK_C_CancelFunction         C_CancelFunction;

    /* Slot events */
    CK_C_WaitForSlotEvent       C_WaitForSlotEvent;
};

/* ======================================================================
 * Entry points exported by the module
 * ====================================================================== */

/* General-purpose functions */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Initialize(CK_VOID_PTR pInitArgs);
/* pReserved must be null; the tokauth fuzzer does not call C_Finalize and instead removes its
   temporary directory through atexit. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Finalize(CK_VOID_PTR pReserved);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetInfo(CK_INFO_PTR pInfo);
/* Works before C_Initialize, so a caller can reach every other entry point through the returned
   table. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);

/* Slot and token management */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetSlotList(
    CK_BBOOL tokenPresent,
    CK_SLOT_ID_PTR pSlotList,
    CK_ULONG_PTR pulCount);
/* Fills a CK_SLOT_INFO, 112 bytes on LP64, for a slot id from C_GetSlotList. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetSlotInfo(
    CK_SLOT_ID slotID,
    CK_SLOT_INFO_PTR pInfo);
/* Fills a CK_TOKEN_INFO, 208 bytes on LP64; its counters may hold the two special values described
   there. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetTokenInfo(
    CK_SLOT_ID slotID,
    CK_TOKEN_INFO_PTR pInfo);
/* With a null pMechanismList the call only stores the count, so the usual pattern is one call for
   the count and a second with an array of that size. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetMechanismList(
    CK_SLOT_ID slotID,
    CK_MECHANISM_TYPE_PTR pMechanismList,
    CK_ULONG_PTR pulCount);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetMechanismInfo(
    CK_SLOT_ID slotID,
    CK_MECHANISM_TYPE type,
    CK_MECHANISM_INFO_PTR pInfo);
/* pLabel points to a 32-byte blank padded label and has no length argument. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_InitToken(
    CK_SLOT_ID slotID,
    CK_UTF8CHAR_PTR pPin,
    CK_ULONG ulPinLen,
    CK_UTF8CHAR_PTR pLabel);
/* Sets the normal user's PIN and is called from a session where the security officer is logged in. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_InitPIN(
    CK_SESSION_HANDLE hSession,
    CK_UTF8CHAR_PTR pPin,
    CK_ULONG ulPinLen);
/* Both PINs are length counted, with no terminators. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SetPIN(
    CK_SESSION_HANDLE hSession,
    CK_UTF8CHAR_PTR pOldPin,
    CK_ULONG ulOldLen,
    CK_UTF8CHAR_PTR pNewPin,
    CK_ULONG ulNewLen);

/* Session management */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_OpenSession(
    CK_SLOT_ID slotID,
    CK_FLAGS flags,
    CK_VOID_PTR pApplication,
    CK_NOTIFY Notify,
    CK_SESSION_HANDLE_PTR phSession);
/* Ends the session and the operations active in it; the login state ends when the token's last
   session closes. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_CloseSession(CK_SESSION_HANDLE hSession);
/* Closes every session the application holds on that slot. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_CloseAllSessions(CK_SLOT_ID slotID);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetSessionInfo(
    CK_SESSION_HANDLE hSession,
    CK_SESSION_INFO_PTR pInfo);
/* Uses the in/out length convention: a null buffer asks only for the length. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetOperationState(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pOperationState,
    CK_ULONG_PTR pulOperationStateLen);
/* The two key handles name keys the saved state needs, or are 0 when none is needed. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SetOperationState(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pOperationState,
    CK_ULONG ulOperationStateLen,
    CK_OBJECT_HANDLE hEncryptionKey,
    CK_OBJECT_HANDLE hAuthenticationKey);
/* The PIN is counted by ulPinLen and need not be NUL terminated; the tokauth fuzzer passes "1234"
   with 4 as CKU_USER. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Login(
    CK_SESSION_HANDLE hSession,
    CK_USER_TYPE userType,
    CK_UTF8CHAR_PTR pPin,
    CK_ULONG ulPinLen);
/* Logs out every session of the application on that token. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Logout(CK_SESSION_HANDLE hSession);

/* Object management */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_CreateObject(
    CK_SESSION_HANDLE hSession,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount,
    CK_OBJECT_HANDLE_PTR phObject);
/* The template may change some attributes of the copy; the new handle comes back through
   phNewObject. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_CopyObject(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount,
    CK_OBJECT_HANDLE_PTR phNewObject);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DestroyObject(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject);
/* The size comes back through pulSize. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetObjectSize(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ULONG_PTR pulSize);
/* Each template entry is handled on its own, so one failing entry does not stop the others from
   being filled, and the call then reports that entry's error. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetAttributeValue(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SetAttributeValue(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hObject,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount);
/* A template of zero entries matches every object the session can see. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_FindObjectsInit(
    CK_SESSION_HANDLE hSession,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount);
/* Returns up to ulMaxObjectCount handles per call; a count of 0 through pulObjectCount means the
   search is over. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_FindObjects(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE_PTR phObject,
    CK_ULONG ulMaxObjectCount,
    CK_ULONG_PTR pulObjectCount);
/* Ends the search started by C_FindObjectsInit; a new search needs this first. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_FindObjectsFinal(CK_SESSION_HANDLE hSession);

/* Encryption */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_EncryptInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
/* Single-part encryption ends the operation on success, so another C_EncryptInit is needed before
   the next call. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Encrypt(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pEncryptedData,
    CK_ULONG_PTR pulEncryptedDataLen);
/* Multi-part encryption may hold back part of the data, so the output of one update can be shorter
   than its input. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_EncryptUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG_PTR pulEncryptedPartLen);
/* Returns whatever output the update calls held back and ends the operation. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_EncryptFinal(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pLastEncryptedPart,
    CK_ULONG_PTR pulLastEncryptedPartLen);

/* Decryption */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DecryptInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
/* The decryption calls mirror the encryption ones, with the same in/out length convention. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Decrypt(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedData,
    CK_ULONG ulEncryptedDataLen,
    CK_BYTE_PTR pData,
    CK_ULONG_PTR pulDataLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DecryptUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG ulEncryptedPartLen,
    CK_BYTE_PTR pPart,
    CK_ULONG_PTR pulPartLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DecryptFinal(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pLastPart,
    CK_ULONG_PTR pulLastPartLen);

/* Message digesting */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DigestInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism);
/* Single-part digest; a query with a null pDigest leaves the operation active for the real call. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Digest(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pDigest,
    CK_ULONG_PTR pulDigestLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DigestUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen);
/* Feeds the value of a secret key into the digest in progress. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DigestKey(
    CK_SESSION_HANDLE hSession,
    CK_OBJECT_HANDLE hKey);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DigestFinal(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pDigest,
    CK_ULONG_PTR pulDigestLen);

/* Signing and MACing */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SignInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
/* Single-part sign with the in/out length convention; a successful call ends the operation. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Sign(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pSignature,
    CK_ULONG_PTR pulSignatureLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SignUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SignFinal(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSignature,
    CK_ULONG_PTR pulSignatureLen);
/* Signature with recovery: the data is recovered from the signature by C_VerifyRecover. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SignRecoverInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SignRecover(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pSignature,
    CK_ULONG_PTR pulSignatureLen);

/* Verification of signatures and MACs */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_VerifyInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
/* Writes nothing back: an incorrect signature yields CKR_SIGNATURE_INVALID and one of the wrong
   length CKR_SIGNATURE_LEN_RANGE. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_Verify(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pData,
    CK_ULONG ulDataLen,
    CK_BYTE_PTR pSignature,
    CK_ULONG ulSignatureLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_VerifyUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_VerifyFinal(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSignature,
    CK_ULONG ulSignatureLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_VerifyRecoverInit(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hKey);
/* Returns the data recovered from the signature, with the in/out length convention. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_VerifyRecover(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSignature,
    CK_ULONG ulSignatureLen,
    CK_BYTE_PTR pData,
    CK_ULONG_PTR pulDataLen);

/* Dual-function cryptographic operations */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DigestEncryptUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG_PTR pulEncryptedPartLen);
/* The dual functions run two active operations on the same data in one call; both must have been
   started with their Init calls first. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DecryptDigestUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG ulEncryptedPartLen,
    CK_BYTE_PTR pPart,
    CK_ULONG_PTR pulPartLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SignEncryptUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pPart,
    CK_ULONG ulPartLen,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG_PTR pulEncryptedPartLen);
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DecryptVerifyUpdate(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pEncryptedPart,
    CK_ULONG ulEncryptedPartLen,
    CK_BYTE_PTR pPart,
    CK_ULONG_PTR pulPartLen);

/* Key management */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GenerateKey(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulCount,
    CK_OBJECT_HANDLE_PTR phKey);
/* Takes separate templates for the public and private key and returns both handles. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GenerateKeyPair(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_ATTRIBUTE_PTR pPublicKeyTemplate,
    CK_ULONG ulPublicKeyAttributeCount,
    CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
    CK_ULONG ulPrivateKeyAttributeCount,
    CK_OBJECT_HANDLE_PTR phPublicKey,
    CK_OBJECT_HANDLE_PTR phPrivateKey);
/* Writes the wrapped key into pWrappedKey with the in/out length convention. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_WrapKey(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hWrappingKey,
    CK_OBJECT_HANDLE hKey,
    CK_BYTE_PTR pWrappedKey,
    CK_ULONG_PTR pulWrappedKeyLen);
/* The template describes the new key object created from the wrapped bytes. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_UnwrapKey(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hUnwrappingKey,
    CK_BYTE_PTR pWrappedKey,
    CK_ULONG ulWrappedKeyLen,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulAttributeCount,
    CK_OBJECT_HANDLE_PTR phKey);
/* The derived key is created from the template; for the SSL3 and WTLS key material mechanisms the
   handles come back through the parameter structure instead. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_DeriveKey(
    CK_SESSION_HANDLE hSession,
    CK_MECHANISM_PTR pMechanism,
    CK_OBJECT_HANDLE hBaseKey,
    CK_ATTRIBUTE_PTR pTemplate,
    CK_ULONG ulAttributeCount,
    CK_OBJECT_HANDLE_PTR phKey);

/* Random number generation */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_SeedRandom(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR pSeed,
    CK_ULONG ulSeedLen);
/* Fills RandomData with exactly ulRandomLen random bytes; there is no in/out length here. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GenerateRandom(
    CK_SESSION_HANDLE hSession,
    CK_BYTE_PTR RandomData,
    CK_ULONG ulRandomLen);

/* Parallel function management (legacy) */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_GetFunctionStatus(CK_SESSION_HANDLE hSession);
/* C_GetFunctionStatus and C_CancelFunction are legacy and answer with CKR_FUNCTION_NOT_PARALLEL. */
CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_CancelFunction(CK_SESSION_HANDLE hSession);

/* Slot events */

CK_EXPORT_SPEC CK_RV CK_CALL_SPEC C_WaitForSlotEvent(
    CK_FLAGS flags,
    CK_SLOT_ID_PTR pSlot,
    CK_VOID_PTR pReserved);

#ifdef __cplusplus
}
#endif

#endif /* CRYPTOKI_H */
