/*
 * Turns fuzz bytes into the argument shapes the C_ driver passes: input data, output buffers,
 * attribute templates and mechanisms. Each builder draws all its choices from Input through pick,
 * so the same bytes always give the same shape. Each returned value keeps inside itself the
 * storage its pointers refer to. A length longer than its buffer comes only from the over-cap
 * branches: an 8-byte buffer paired with wild, 2^40, cap + 1 or wild / 2.
 */
#include "fuzz/p11_shapes.h"

#include <cstring>

namespace zudfuzz {
namespace {

const CK_ATTRIBUTE_TYPE attributeTypes[] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_OBJECT_ID, CKA_CERTIFICATE_TYPE,
    CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_AC_ISSUER, CKA_OWNER, CKA_ATTR_TYPES, CKA_TRUSTED, CKA_CERTIFICATE_CATEGORY,
    CKA_JAVA_MIDP_SECURITY_DOMAIN, CKA_URL, CKA_HASH_OF_SUBJECT_PUBLIC_KEY, CKA_HASH_OF_ISSUER_PUBLIC_KEY,
    CKA_CHECK_VALUE, CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID, CKA_SENSITIVE, CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP,
    CKA_SIGN, CKA_SIGN_RECOVER, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_DERIVE, CKA_START_DATE, CKA_END_DATE,
    CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2,
    CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT, CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_PRIME_BITS,
    CKA_SUBPRIME_BITS, CKA_VALUE_BITS, CKA_VALUE_LEN, CKA_EXTRACTABLE, CKA_LOCAL, CKA_NEVER_EXTRACTABLE,
    CKA_ALWAYS_SENSITIVE, CKA_KEY_GEN_MECHANISM, CKA_MODIFIABLE, CKA_EC_PARAMS, CKA_EC_POINT, CKA_SECONDARY_AUTH,
    CKA_AUTH_PIN_FLAGS, CKA_ALWAYS_AUTHENTICATE, CKA_WRAP_WITH_TRUSTED, CKA_WRAP_TEMPLATE, CKA_UNWRAP_TEMPLATE,
    CKA_HW_FEATURE_TYPE, CKA_RESET_ON_INIT, CKA_HAS_RESET, CKA_MECHANISM_TYPE, CKA_ALLOWED_MECHANISMS,
    CKA_VENDOR_DEFINED};

// With 71 listed types, pick(72) gives 0 to 71; index 71 is the extra choice and reads any 32-bit
// type from the input.
CK_ATTRIBUTE_TYPE attributeType(Input& in) {
  std::size_t n = sizeof attributeTypes / sizeof attributeTypes[0];
  std::size_t i = in.pick(n + 1);
  return i < n ? attributeTypes[i] : in.u32();
}

// These three fields are capped at 1527 bytes; every other attribute is capped at 16 MiB.
bool isDescriptorField(CK_ATTRIBUTE_TYPE t) { return t == CKA_LABEL || t == CKA_ID || t == CKA_APPLICATION; }

}  // namespace

// capped adds a fifth branch with over-cap lengths; uncapped data is either a null pointer or
// backed by at least its length in bytes.
Data inputData(Input& in, bool capped, CK_ULONG cap) {
  Data d;
  switch (in.pick(capped ? 5 : 4)) {
    case 0: break;                                    // NULL, 0
    case 1: d.length = in.byte(); break;              // NULL with a length: never read
    case 2:
      // pick reads a single byte, so this gives 0 to 71 bytes.
      d.storage = in.bytes(in.pick(72));
      d.ptr = d.storage.data();
      d.length = d.storage.size();
      break;
    case 3:
      // Usually 20 bytes, the length verification reads; one time in four it gives 256 to 511
      // bytes, because pick(1800) never exceeds 255.
      d.storage = in.bytes(in.pick(4) == 0 ? 256 + in.pick(1800) : 20);
      d.ptr = d.storage.data();
      d.length = d.storage.size();
      break;
    default: {
      // The buffer holds only 8 bytes, so each of these lengths overstates it; cap + 1 is the
      // smallest length the module must refuse.
      const CK_ULONG over[] = {wild, CK_ULONG{1} << 40, cap + 1, wild / 2};
      d.storage = in.bytes(8);
      d.ptr = d.storage.data();
      d.length = over[in.pick(4)];
    }
  }
  return d;
}

Output output(Input& in) {
  Output o;
  switch (in.pick(6)) {
    case 0: o.nullLength = true; break;
    case 1: o.length = in.u32(); break;  // no buffer: a length query
    default:
      // One time in three any size from 0 to 255 bytes; otherwise 64 to 288 bytes in steps of 32.
      o.storage.resize(in.pick(3) == 0 ? in.pick(600) : 64 + in.pick(8) * 32);
      o.length = o.storage.size();
  }
  return o;
}

Template attributeTemplate(Input& in, bool capped, bool outputs) {
  Template t;
  t.nullPointer = in.pick(16) == 0;
  // Up to six attributes; reserving n keeps the outer vector from reallocating while one value per
  // attribute is pushed.
  const std::size_t n = in.pick(7);
  t.values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    CK_ATTRIBUTE a{attributeType(in), nullptr, 0};
    Bytes value;
    // Output templates use only the first four shapes, never an over-cap length; capped input
    // templates also get the sixth, over-cap branch.
    switch (in.pick(outputs ? 4 : (capped ? 6 : 5))) {
      case 0: break;
      case 1: a.ulValueLen = outputs ? in.u32() : in.byte(); break;  // no value: never read
      case 2: value = in.bytes(in.pick(outputs ? 600 : 80)); break;
      case 3: {
        CK_ULONG v = in.u32();
        // Key generation takes its size from here: 512 bits at most.
        static const CK_ULONG sizes[] = {512, 0, 511, 4097, wild};
        // Other sizes, such as 4097 or wild, test refusal, and 0 or 511 test odd sizes, without a
        // slow generation.
        if (a.type == CKA_MODULUS_BITS) v = sizes[in.pick(5)];
        // Class and type values stay in 0 to 4, the standard's first classes and key types, so
        // they reach more than a random u32 would.
        if (a.type == CKA_CLASS || a.type == CKA_KEY_TYPE || a.type == CKA_CERTIFICATE_TYPE) v = in.pick(5);
        value.resize(sizeof v);
        std::memcpy(value.data(), &v, sizeof v);
        break;
      }
      case 4: value = Bytes{static_cast<unsigned char>(in.pick(3))}; break;
      default: {
        value = in.bytes(8);
        const CK_ULONG cap = isDescriptorField(a.type) ? 1527 : CK_ULONG{16} << 20;
        t.values.push_back(std::move(value));
        a.pValue = t.values.back().data();
        const CK_ULONG over[] = {wild, cap + 1, CK_ULONG{1} << 40};
        a.ulValueLen = over[in.pick(3)];
        t.entries.push_back(a);
        continue;
      }
    }
    // An empty value keeps the entry's own length, such as case 1's byte, only when pick(2) is 0;
    // otherwise the length becomes 0 and the pointer null.
    if (!value.empty() || in.pick(2)) {
      t.values.push_back(std::move(value));
      a.pValue = t.values.back().data();
      a.ulValueLen = t.values.back().size();
      if (a.ulValueLen == 0) a.pValue = nullptr;
    }
    t.entries.push_back(a);
  }
  return t;
}

// One mechanism in twelve is marked null; its parameter is a null pointer with a length, a 1 to 16
// byte buffer, or absent, in that order of cases.
Mechanism mechanismOf(Input& in) {
  static const CK_MECHANISM_TYPE types[] = {CKM_RSA_PKCS, CKM_RSA_X_509, CKM_SHA_1, CKM_RSA_PKCS_KEY_PAIR_GEN,
                                            CKM_MD5, CKM_SHA1_RSA_PKCS, CKM_SHA256};
  Mechanism m;
  m.null = in.pick(12) == 0;
  std::size_t i = in.pick(8);
  // Indices 0 to 6 pick a listed type; index 7 reads any mechanism type from the input.
  m.mechanism.mechanism = i < 7 ? types[i] : in.u32();
  switch (in.pick(4)) {
    case 0: m.mechanism.ulParameterLen = in.byte(); break;  // NULL with a length
    case 1:
      m.parameter = in.bytes(in.pick(16) + 1);
      m.mechanism.pParameter = m.parameter.data();
      m.mechanism.ulParameterLen = m.parameter.size();
      break;
    default: break;
  }
  return m;
}

}  // namespace zudfuzz
