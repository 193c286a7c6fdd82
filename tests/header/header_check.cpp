// Compile-time checks of include/cryptoki.h: ABI sizes, CK_FUNCTION_LIST
// layout and a sample of constant values. Nothing here runs; the file only
// has to compile.
#include "include/cryptoki.h"

#include <cstddef>
#include <type_traits>

// Basic type sizes for the Unix ABI.
static_assert(sizeof(CK_ULONG) == sizeof(unsigned long), "CK_ULONG must be unsigned long");
// This is stricter than the size check above: on LP64 a typedef to unsigned long long has the same
// size and passes that check, but fails this one.
static_assert(std::is_same<CK_ULONG, unsigned long>::value, "CK_ULONG must be unsigned long");
static_assert(std::is_same<CK_LONG, long>::value, "CK_LONG must be long");
static_assert(std::is_same<CK_BYTE, unsigned char>::value, "CK_BYTE must be unsigned char");
static_assert(std::is_same<CK_UTF8CHAR, unsigned char>::value, "CK_UTF8CHAR must be unsigned char");
static_assert(sizeof(CK_BBOOL) == 1, "CK_BBOOL must be one byte");
static_assert(sizeof(CK_RV) == sizeof(unsigned long), "CK_RV must be CK_ULONG");

// Constants have type CK_ULONG.
static_assert(std::is_same<decltype(CKR_OK), unsigned long>::value, "CKR_ constants are CK_ULONG");
// The check also covers a constant whose value is built from two parts, so it cannot fall back to
// a plain int.
static_assert(std::is_same<decltype(CKA_WRAP_TEMPLATE), unsigned long>::value, "CKA_ constants are CK_ULONG");

// Natural alignment, no packing.
static_assert(offsetof(CK_ATTRIBUTE, pValue) == sizeof(void*), "CK_ATTRIBUTE not naturally aligned");
// CK_ATTRIBUTE is a type, a pointer and a length, each the size of a word on this ABI: 24 bytes
// with 8-byte pointers.
static_assert(sizeof(CK_ATTRIBUTE) == 3 * sizeof(void*), "CK_ATTRIBUTE size");
// A 2-byte version and a 32-byte manufacturer field come before flags, so it would sit at 34 if
// packed. Natural alignment pads it to 40 when CK_ULONG is 8 bytes.
static_assert(offsetof(CK_INFO, flags) % alignof(CK_ULONG) == 0, "CK_INFO packed?");
static_assert(sizeof(CK_VERSION) == 2, "CK_VERSION size");
static_assert(sizeof(CK_DATE) == 8, "CK_DATE size");
// The six members are four mutex callback pointers, flags and pReserved, each the size of a
// pointer here.
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 6 * sizeof(void*), "CK_C_INITIALIZE_ARGS size");

// CK_FUNCTION_LIST: version, then exactly 68 function pointers.
static_assert(offsetof(CK_FUNCTION_LIST, version) == 0, "version first");
// Counts the entries by size. The 2-byte version is padded, so C_Initialize sits at 8, and with
// 8-byte pointers the list is 8 + 68*8 = 552 bytes.
static_assert(sizeof(CK_FUNCTION_LIST) ==
                  offsetof(CK_FUNCTION_LIST, C_Initialize) + 68 * sizeof(void*),
              "CK_FUNCTION_LIST must hold exactly 68 entry points");
// Together with the size check this pins the final entry, so any entry added or dropped is caught.
static_assert(offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent) ==
                  offsetof(CK_FUNCTION_LIST, C_Initialize) + 67 * sizeof(void*),
              "C_WaitForSlotEvent must be the last entry");
// Gives an entry's index counted from C_Initialize as 0. For example, C_GetFunctionList at offset
// 32 gives (32-8)/8 = 3.
#define CK_SLOT_OF(name) \
    ((offsetof(CK_FUNCTION_LIST, name) - offsetof(CK_FUNCTION_LIST, C_Initialize)) / sizeof(void*))
// The positions checked are spread through the list, so a dropped or swapped entry shifts a later
// index and fails here.
static_assert(CK_SLOT_OF(C_GetFunctionList) == 3, "C_GetFunctionList position");
static_assert(CK_SLOT_OF(C_OpenSession) == 12, "C_OpenSession position");
static_assert(CK_SLOT_OF(C_CreateObject) == 20, "C_CreateObject position");
static_assert(CK_SLOT_OF(C_EncryptInit) == 29, "C_EncryptInit position");
static_assert(CK_SLOT_OF(C_DigestInit) == 37, "C_DigestInit position");
static_assert(CK_SLOT_OF(C_SignInit) == 42, "C_SignInit position");
static_assert(CK_SLOT_OF(C_VerifyInit) == 48, "C_VerifyInit position");
static_assert(CK_SLOT_OF(C_DigestEncryptUpdate) == 54, "C_DigestEncryptUpdate position");
static_assert(CK_SLOT_OF(C_GenerateKey) == 58, "C_GenerateKey position");
static_assert(CK_SLOT_OF(C_SeedRandom) == 63, "C_SeedRandom position");
static_assert(CK_SLOT_OF(C_GetFunctionStatus) == 65, "C_GetFunctionStatus position");
#undef CK_SLOT_OF

// Prototypes and pointer typedefs agree.
static_assert(std::is_same<decltype(&C_Initialize), CK_C_Initialize>::value, "C_Initialize type");
// Taking the address of the declared function and comparing it with its CK_C_ pointer typedef
// keeps the prototype and the typedef from drifting apart.
static_assert(std::is_same<decltype(&C_GetFunctionList), CK_C_GetFunctionList>::value, "C_GetFunctionList type");
static_assert(std::is_same<decltype(&C_GenerateKeyPair), CK_C_GenerateKeyPair>::value, "C_GenerateKeyPair type");
static_assert(std::is_same<decltype(&C_WaitForSlotEvent), CK_C_WaitForSlotEvent>::value, "C_WaitForSlotEvent type");

// A sample of constant values.
static_assert(CKR_OK == 0x0, "CKR_OK");
static_assert(CKR_CRYPTOKI_ALREADY_INITIALIZED == 0x191, "CKR_CRYPTOKI_ALREADY_INITIALIZED");
static_assert(CKR_BUFFER_TOO_SMALL == 0x150, "CKR_BUFFER_TOO_SMALL");
static_assert(CKR_VENDOR_DEFINED == 0x80000000UL, "CKR_VENDOR_DEFINED");
static_assert(CKA_VALUE == 0x11, "CKA_VALUE");
static_assert(CKA_WRAP_TEMPLATE == 0x40000211UL, "CKA_WRAP_TEMPLATE");
static_assert(CKA_ALLOWED_MECHANISMS == 0x40000600UL, "CKA_ALLOWED_MECHANISMS");
static_assert(CKM_SHA1_RSA_PKCS == 6, "CKM_SHA1_RSA_PKCS");
static_assert(CKM_AES_CBC_PAD == 0x1085, "CKM_AES_CBC_PAD");
static_assert(CKM_SHA256_HMAC == 0x251, "CKM_SHA256_HMAC");
static_assert(CKF_LIBRARY_CANT_CREATE_OS_THREADS == 1 && CKF_OS_LOCKING_OK == 2, "init flags");
static_assert(CKU_SO == 0 && CKU_USER == 1 && CKU_CONTEXT_SPECIFIC == 2, "user types");
static_assert(CKC_X_509 == 0 && CKC_X_509_ATTR_CERT == 1 && CKC_WTLS == 2, "certificate types");
// ~0UL sets every bit of an unsigned long, the same width as CK_ULONG.
static_assert(CK_UNAVAILABLE_INFORMATION == ~0UL, "CK_UNAVAILABLE_INFORMATION");
