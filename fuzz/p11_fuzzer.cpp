// The whole C_ surface of zudP11 and zudVP11 (over zudP11), as a hostile
// application drives it: each input decodes to one module and a sequence of
// calls with argument shapes of every kind (NULL pointers, short and long
// buffers, wild lengths, templates of every attribute type, stale handles).
//
// The driver never lies about a buffer: every buffer is at least as long as
// the length it is passed with. The one exception are lengths above the
// module's documented caps (template values over 1527 bytes for
// CKA_LABEL/CKA_ID/CKA_APPLICATION and over 16 MiB otherwise, data to sign
// longer than the modulus, data to decrypt or signatures longer than the
// modulus, data to verify that is not 20 bytes, PINs of 64 bytes or more),
// which the module must refuse without reading: a sanitizer report is then
// the module's fault.
//
// Each input starts from the same token (restored file by file) and ends
// with C_Finalize. Keys are 512 bits and generation asks for 512 bits at
// most, so runs stay fast.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "include/cryptoki.h"

namespace zudfuzz {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr CK_ULONG wild = ~CK_ULONG{0};

// ---- the environment: both modules, ZUDP11PATH, one token ----------------

std::string home;
std::string tokenDir;
std::map<std::string, std::string> pristine;  // token file name -> content
CK_FUNCTION_LIST_PTR direct = nullptr;          // zudP11
CK_FUNCTION_LIST_PTR multiplexer = nullptr;     // zudVP11

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> tokenFiles() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(tokenDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

void restoreToken() {
  for (const std::string& name : tokenFiles()) {
    if (!pristine.count(name)) ::unlink((tokenDir + "/" + name).c_str());
  }
  for (const auto& [name, content] : pristine) writeFile(tokenDir + "/" + name, content);
}

CK_FUNCTION_LIST_PTR load(const char* path) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) std::abort();
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (!getList || getList(&list) != CKR_OK || !list) std::abort();
  return list;
}

// The token every input starts from: a PIN of "1234", a 512-bit key pair
// and a data object, made through the module itself.
void makeToken() {
  CK_FUNCTION_LIST_PTR p = direct;
  CK_SLOT_ID slot = 0;
  CK_ULONG count = 1;
  CK_SESSION_HANDLE h = 0;
  CK_MECHANISM generate{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG bits = 512;
  CK_BYTE id[] = {1};
  char label[] = "fuzz";
  CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_ID, id, 1}, {CKA_LABEL, label, 4}};
  CK_ATTRIBUTE privateTemplate[] = {{CKA_ID, id, 1}, {CKA_LABEL, label, 4}};
  CK_OBJECT_HANDLE publicKey = 0, privateKey = 0, data = 0;
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  char value[] = "fuzz data";
  CK_ATTRIBUTE dataTemplate[] = {
      {CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, {CKA_VALUE, value, 9}, {CKA_LABEL, label, 4}};
  if (p->C_Initialize(nullptr) != CKR_OK || p->C_GetSlotList(CK_FALSE, &slot, &count) != CKR_OK ||
      p->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK ||
      p->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("1234")), 4) != CKR_OK ||
      p->C_GenerateKeyPair(h, &generate, publicTemplate, 3, privateTemplate, 2, &publicKey, &privateKey) != CKR_OK ||
      p->C_CreateObject(h, dataTemplate, 4, &data) != CKR_OK || p->C_Finalize(nullptr) != CKR_OK) {
    std::abort();
  }
  for (const std::string& name : tokenFiles()) pristine[name] = readFile(tokenDir + "/" + name);
}

void setUp() {
  char pattern[] = "/tmp/zud-p11-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  home = pattern;
  std::atexit([] { std::system(("rm -rf " + home).c_str()); });
  tokenDir = home + "/token";
  ::mkdir(tokenDir.c_str(), 0700);
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  writeFile(home + "/zudP11.cfg", "TOKID=Fuzz,TOKPATH=" + tokenDir + "\n");
  writeFile(home + "/zudVirtualP11.cfg", "P11ID=zud,P11DLL=" ZUD_MODULE_PATH "\n");
  direct = load(ZUD_MODULE_PATH);
  multiplexer = load(ZUD_VIRTUAL_MODULE_PATH);
  makeToken();
}

// ---- argument shapes ------------------------------------------------------

// A buffer with its length: null, or at least as long as the length, or
// (only where `capped`) a few bytes with a length above the cap.
struct Data {
  Bytes storage;
  CK_BYTE_PTR ptr = nullptr;
  CK_ULONG length = 0;
};

Data inputData(Input& in, bool capped, CK_ULONG cap = 0) {
  Data d;
  switch (in.pick(capped ? 5 : 4)) {
    case 0: break;                                    // NULL, 0
    case 1: d.length = in.byte(); break;              // NULL with a length: never read
    case 2:
      d.storage = in.bytes(in.pick(72));
      d.ptr = d.storage.data();
      d.length = d.storage.size();
      break;
    case 3:
      d.storage = in.bytes(in.pick(4) == 0 ? 256 + in.pick(1800) : 20);
      d.ptr = d.storage.data();
      d.length = d.storage.size();
      break;
    default: {
      const CK_ULONG over[] = {wild, CK_ULONG{1} << 40, cap + 1, wild / 2};
      d.storage = in.bytes(8);
      d.ptr = d.storage.data();
      d.length = over[in.pick(4)];
    }
  }
  return d;
}

// An output buffer and its length, always truthful; the length pointer may
// be null.
struct Output {
  Bytes storage;
  CK_ULONG length = 0;
  bool nullLength = false;
  CK_BYTE_PTR ptr() { return storage.empty() ? nullptr : storage.data(); }
  CK_ULONG_PTR lengthPtr() { return nullLength ? nullptr : &length; }
};

Output output(Input& in) {
  Output o;
  switch (in.pick(6)) {
    case 0: o.nullLength = true; break;
    case 1: o.length = in.u32(); break;  // no buffer: a length query
    default:
      o.storage.resize(in.pick(3) == 0 ? in.pick(600) : 64 + in.pick(8) * 32);
      o.length = o.storage.size();
  }
  return o;
}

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

CK_ATTRIBUTE_TYPE attributeType(Input& in) {
  std::size_t n = sizeof attributeTypes / sizeof attributeTypes[0];
  std::size_t i = in.pick(n + 1);
  return i < n ? attributeTypes[i] : in.u32();
}

bool isDescriptorField(CK_ATTRIBUTE_TYPE t) { return t == CKA_LABEL || t == CKA_ID || t == CKA_APPLICATION; }

// A template and the storage of its values.
struct Template {
  std::vector<CK_ATTRIBUTE> entries;
  std::vector<Bytes> values;
  bool nullPointer = false;
  CK_ULONG count() const { return static_cast<CK_ULONG>(entries.size()); }
  CK_ATTRIBUTE_PTR ptr() { return nullPointer || entries.empty() ? nullptr : entries.data(); }
};

// An input template (`capped`: its function checks the caps first) or an
// output template (values written by the module, always truthful).
Template attributeTemplate(Input& in, bool capped, bool outputs) {
  Template t;
  t.nullPointer = in.pick(16) == 0;
  const std::size_t n = in.pick(7);
  t.values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    CK_ATTRIBUTE a{attributeType(in), nullptr, 0};
    Bytes value;
    switch (in.pick(outputs ? 4 : (capped ? 6 : 5))) {
      case 0: break;
      case 1: a.ulValueLen = outputs ? in.u32() : in.byte(); break;  // no value: never read
      case 2: value = in.bytes(in.pick(outputs ? 600 : 80)); break;
      case 3: {
        CK_ULONG v = in.u32();
        // Key generation takes its size from here: 512 bits at most.
        static const CK_ULONG sizes[] = {512, 0, 511, 4097, wild};
        if (a.type == CKA_MODULUS_BITS) v = sizes[in.pick(5)];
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

struct Mechanism {
  CK_MECHANISM mechanism{};
  Bytes parameter;
  bool null = false;
  CK_MECHANISM_PTR ptr() { return null ? nullptr : &mechanism; }
};

Mechanism mechanismOf(Input& in) {
  static const CK_MECHANISM_TYPE types[] = {CKM_RSA_PKCS, CKM_RSA_X_509, CKM_SHA_1, CKM_RSA_PKCS_KEY_PAIR_GEN,
                                            CKM_MD5, CKM_SHA1_RSA_PKCS, CKM_SHA256};
  Mechanism m;
  m.null = in.pick(12) == 0;
  std::size_t i = in.pick(8);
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

// ---- the call sequence ----------------------------------------------------

class Run {
 public:
  Run(Input& in, CK_FUNCTION_LIST_PTR p) : in_(in), p_(p) {}

  void callOne();

 private:
  CK_SLOT_ID slot() {
    if (!slots_.empty() && in_.pick(4)) return slots_[in_.pick(slots_.size())];
    return in_.pick(2) ? 200 + in_.pick(4) : in_.u32();
  }
  CK_SESSION_HANDLE session() {
    if (!sessions_.empty() && in_.pick(5)) return sessions_[in_.pick(sessions_.size())];
    return in_.u32() % 8;
  }
  CK_OBJECT_HANDLE object() {
    if (!objects_.empty() && in_.pick(5)) return objects_[in_.pick(objects_.size())];
    return in_.u32() % 64;
  }
  void keep(std::vector<CK_ULONG>& list, CK_ULONG value) {
    if (list.size() < 64) list.push_back(value);
  }
  Data pin() {
    if (in_.pick(3) == 0) {
      Data d;
      d.storage = Bytes{'1', '2', '3', '4'};
      d.ptr = d.storage.data();
      d.length = 4;
      return d;
    }
    return inputData(in_, true, 63);
  }

  Input& in_;
  CK_FUNCTION_LIST_PTR p_;
  std::vector<CK_SLOT_ID> slots_;
  std::vector<CK_SESSION_HANDLE> sessions_;
  std::vector<CK_OBJECT_HANDLE> objects_;
};

void Run::callOne() {
  CK_FUNCTION_LIST& f = *p_;
  switch (in_.pick(52)) {
    case 0: {
      CK_C_INITIALIZE_ARGS args{};
      args.flags = in_.pick(2) ? CKF_OS_LOCKING_OK : in_.u32();
      int reserved = 0;
      if (in_.pick(8) == 0) args.pReserved = &reserved;
      f.C_Initialize(in_.pick(2) ? nullptr : &args);
      break;
    }
    case 1: f.C_Finalize(nullptr); break;
    case 2: {
      CK_INFO info;
      f.C_GetInfo(in_.pick(8) ? &info : nullptr);
      break;
    }
    case 3: {
      std::vector<CK_SLOT_ID> list(in_.pick(4));
      CK_ULONG count = list.size();
      CK_RV rv = f.C_GetSlotList(in_.byte(), in_.pick(3) && !list.empty() ? list.data() : nullptr,
                                 in_.pick(8) ? &count : nullptr);
      if (rv == CKR_OK) {
        for (CK_ULONG i = 0; i < count && i < list.size(); ++i) keep(slots_, list[i]);
      }
      break;
    }
    case 4: {
      CK_SLOT_INFO info;
      f.C_GetSlotInfo(slot(), in_.pick(8) ? &info : nullptr);
      break;
    }
    case 5: {
      CK_TOKEN_INFO info;
      f.C_GetTokenInfo(slot(), in_.pick(8) ? &info : nullptr);
      break;
    }
    case 6: {
      std::vector<CK_MECHANISM_TYPE> list(in_.pick(5));
      CK_ULONG count = list.size();
      f.C_GetMechanismList(slot(), list.empty() ? nullptr : list.data(), in_.pick(8) ? &count : nullptr);
      break;
    }
    case 7: {
      CK_MECHANISM_INFO info;
      f.C_GetMechanismInfo(slot(), mechanismOf(in_).mechanism.mechanism, in_.pick(8) ? &info : nullptr);
      break;
    }
    case 8: {
      Data p = pin();
      CK_UTF8CHAR label[32] = {};
      f.C_InitToken(slot(), p.ptr, p.length, in_.pick(2) ? label : nullptr);
      break;
    }
    case 9: {
      Data p = pin();
      f.C_InitPIN(session(), p.ptr, p.length);
      break;
    }
    case 10: {
      Data oldPin = pin();
      Data newPin = pin();
      f.C_SetPIN(session(), oldPin.ptr, oldPin.length, newPin.ptr, newPin.length);
      break;
    }
    case 11: {
      CK_SESSION_HANDLE h = 0;
      CK_FLAGS flags = in_.pick(4) ? CKF_SERIAL_SESSION | (in_.pick(2) ? CKF_RW_SESSION : 0) : in_.u32();
      if (f.C_OpenSession(slot(), flags, nullptr, nullptr, in_.pick(10) ? &h : nullptr) == CKR_OK) keep(sessions_, h);
      break;
    }
    case 12: f.C_CloseSession(session()); break;
    case 13: f.C_CloseAllSessions(slot()); break;
    case 14: {
      CK_SESSION_INFO info;
      f.C_GetSessionInfo(session(), in_.pick(8) ? &info : nullptr);
      break;
    }
    case 15: {
      Output o = output(in_);
      f.C_GetOperationState(session(), o.ptr(), o.lengthPtr());
      break;
    }
    case 16: {
      Data d = inputData(in_, false);
      f.C_SetOperationState(session(), d.ptr, d.length, object(), object());
      break;
    }
    case 17: {
      Data p = pin();
      CK_USER_TYPE user = in_.pick(4) ? CKU_USER : in_.pick(2) ? CKU_SO : in_.u32();
      f.C_Login(session(), user, p.ptr, p.length);
      break;
    }
    case 18: f.C_Logout(session()); break;
    case 19: {
      Template t = attributeTemplate(in_, true, false);
      CK_OBJECT_HANDLE h = 0;
      if (f.C_CreateObject(session(), t.ptr(), t.count(), in_.pick(10) ? &h : nullptr) == CKR_OK) keep(objects_, h);
      break;
    }
    case 20: {
      Template t = attributeTemplate(in_, false, false);
      CK_OBJECT_HANDLE h = 0;
      f.C_CopyObject(session(), object(), t.ptr(), t.count(), in_.pick(10) ? &h : nullptr);
      break;
    }
    case 21: f.C_DestroyObject(session(), object()); break;
    case 22: {
      CK_ULONG size = 0;
      f.C_GetObjectSize(session(), object(), in_.pick(8) ? &size : nullptr);
      break;
    }
    case 23: {
      Template t = attributeTemplate(in_, false, true);
      f.C_GetAttributeValue(session(), object(), t.ptr(), t.count());
      break;
    }
    case 24: {
      Template t = attributeTemplate(in_, true, false);
      f.C_SetAttributeValue(session(), object(), t.ptr(), t.count());
      break;
    }
    case 25: {
      Template t = attributeTemplate(in_, true, false);
      f.C_FindObjectsInit(session(), t.ptr(), t.count());
      break;
    }
    case 26: {
      std::vector<CK_OBJECT_HANDLE> found(in_.pick(6));
      CK_ULONG count = 0;
      CK_RV rv = f.C_FindObjects(session(), found.empty() || in_.pick(10) == 0 ? nullptr : found.data(),
                                 found.size(), in_.pick(10) ? &count : nullptr);
      if (rv == CKR_OK) {
        for (CK_ULONG i = 0; i < count && i < found.size(); ++i) keep(objects_, found[i]);
      }
      break;
    }
    case 27: f.C_FindObjectsFinal(session()); break;
    case 28: {
      // The operation initialisations: mechanism and key of every shape.
      Mechanism m = mechanismOf(in_);
      CK_SESSION_HANDLE h = session();
      CK_OBJECT_HANDLE key = object();
      switch (in_.pick(7)) {
        case 0: f.C_EncryptInit(h, m.ptr(), key); break;
        case 1: f.C_DecryptInit(h, m.ptr(), key); break;
        case 2: f.C_SignInit(h, m.ptr(), key); break;
        case 3: f.C_SignRecoverInit(h, m.ptr(), key); break;
        case 4: f.C_VerifyInit(h, m.ptr(), key); break;
        case 5: f.C_VerifyRecoverInit(h, m.ptr(), key); break;
        default: f.C_DigestInit(h, m.ptr()); break;
      }
      break;
    }
    case 29: {
      // Data in, data out: nothing is capped but the data to sign, which
      // may be no longer than the modulus (at most 1024 bytes), and the data
      // to decrypt, which must be exactly as long.
      const std::size_t which = in_.pick(10);
      Data d = inputData(in_, which == 1 || which == 2, CK_ULONG{1} << 20);
      Output o = output(in_);
      CK_SESSION_HANDLE h = session();
      switch (which) {
        case 0: f.C_Encrypt(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 1: f.C_Decrypt(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 2: f.C_Sign(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 3: f.C_SignRecover(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 4: f.C_VerifyRecover(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 5: f.C_Digest(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 6: f.C_EncryptUpdate(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 7: f.C_DecryptUpdate(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        case 8: f.C_DigestEncryptUpdate(h, d.ptr, d.length, o.ptr(), o.lengthPtr()); break;
        default:
          f.C_DecryptDigestUpdate(h, d.ptr, d.length, o.ptr(), o.lengthPtr());
          f.C_SignEncryptUpdate(h, d.ptr, d.length, o.ptr(), o.lengthPtr());
          f.C_DecryptVerifyUpdate(h, d.ptr, d.length, o.ptr(), o.lengthPtr());
          break;
      }
      break;
    }
    case 30: {
      // Only 20 bytes of data and a signature no longer than the modulus
      // are ever read.
      Data data = inputData(in_, true, CK_ULONG{1} << 20);
      Data signature = inputData(in_, true, CK_ULONG{1} << 20);
      f.C_Verify(session(), data.ptr, data.length, signature.ptr, signature.length);
      break;
    }
    case 31: {
      Data d = inputData(in_, false);
      CK_SESSION_HANDLE h = session();
      switch (in_.pick(4)) {
        case 0: f.C_DigestUpdate(h, d.ptr, d.length); break;
        case 1: f.C_SignUpdate(h, d.ptr, d.length); break;
        case 2: f.C_VerifyUpdate(h, d.ptr, d.length); break;
        default: f.C_VerifyFinal(h, d.ptr, d.length); break;
      }
      break;
    }
    case 32: {
      Output o = output(in_);
      CK_SESSION_HANDLE h = session();
      switch (in_.pick(4)) {
        case 0: f.C_EncryptFinal(h, o.ptr(), o.lengthPtr()); break;
        case 1: f.C_DecryptFinal(h, o.ptr(), o.lengthPtr()); break;
        case 2: f.C_DigestFinal(h, o.ptr(), o.lengthPtr()); break;
        default: f.C_SignFinal(h, o.ptr(), o.lengthPtr()); break;
      }
      break;
    }
    case 33: f.C_DigestKey(session(), object()); break;
    case 34: {
      Mechanism m = mechanismOf(in_);
      Template t = attributeTemplate(in_, false, false);
      CK_OBJECT_HANDLE h = 0;
      f.C_GenerateKey(session(), m.ptr(), t.ptr(), t.count(), in_.pick(8) ? &h : nullptr);
      break;
    }
    case 35: {
      Mechanism m = mechanismOf(in_);
      if (in_.pick(2)) m.mechanism.mechanism = CKM_RSA_PKCS_KEY_PAIR_GEN;
      Template publicTemplate = attributeTemplate(in_, true, false);
      Template privateTemplate = attributeTemplate(in_, true, false);
      CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
      bool handles = in_.pick(8) != 0;
      if (f.C_GenerateKeyPair(session(), m.ptr(), publicTemplate.ptr(), publicTemplate.count(), privateTemplate.ptr(),
                              privateTemplate.count(), handles ? &publicKey : nullptr,
                              handles ? &privateKey : nullptr) == CKR_OK) {
        keep(objects_, publicKey);
        keep(objects_, privateKey);
      }
      break;
    }
    case 36: {
      Mechanism m = mechanismOf(in_);
      Output o = output(in_);
      f.C_WrapKey(session(), m.ptr(), object(), object(), o.ptr(), o.lengthPtr());
      break;
    }
    case 37: {
      Mechanism m = mechanismOf(in_);
      Data wrapped = inputData(in_, false);
      Template t = attributeTemplate(in_, false, false);
      CK_OBJECT_HANDLE h = 0;
      f.C_UnwrapKey(session(), m.ptr(), object(), wrapped.ptr, wrapped.length, t.ptr(), t.count(),
                    in_.pick(8) ? &h : nullptr);
      break;
    }
    case 38: {
      Mechanism m = mechanismOf(in_);
      Template t = attributeTemplate(in_, false, false);
      CK_OBJECT_HANDLE h = 0;
      f.C_DeriveKey(session(), m.ptr(), object(), t.ptr(), t.count(), in_.pick(8) ? &h : nullptr);
      break;
    }
    case 39: {
      Data d = inputData(in_, false);
      f.C_SeedRandom(session(), d.ptr, d.length);
      break;
    }
    case 40: {
      Bytes out(in_.pick(64));
      f.C_GenerateRandom(session(), out.empty() ? nullptr : out.data(), out.size());
      break;
    }
    case 41: f.C_GetFunctionStatus(session()); break;
    case 42: f.C_CancelFunction(session()); break;
    case 43: {
      CK_SLOT_ID id = 0;
      // Never a blocking wait: a fuzz run must go on.
      f.C_WaitForSlotEvent(CKF_DONT_BLOCK, in_.pick(4) ? &id : nullptr, nullptr);
      break;
    }
    case 44: {
      CK_FUNCTION_LIST_PTR list = nullptr;
      f.C_GetFunctionList(in_.pick(4) ? &list : nullptr);
      break;
    }
    default: {
      // The common path, weighted up: a session on the token, logged in,
      // a search, a signature with the key found.
      CK_SESSION_HANDLE h = 0;
      if (f.C_OpenSession(slots_.empty() ? 200 : slots_[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                          &h) != CKR_OK) {
        CK_SLOT_ID list[4];
        CK_ULONG count = 4;
        if (f.C_Initialize(nullptr) == CKR_OK && f.C_GetSlotList(CK_FALSE, list, &count) == CKR_OK) {
          for (CK_ULONG i = 0; i < count; ++i) keep(slots_, list[i]);
        }
        break;
      }
      keep(sessions_, h);
      f.C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("1234")), 4);
      Template t = attributeTemplate(in_, true, false);
      if (f.C_FindObjectsInit(h, t.ptr(), t.count()) == CKR_OK) {
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        if (f.C_FindObjects(h, found, 8, &count) == CKR_OK) {
          for (CK_ULONG i = 0; i < count; ++i) keep(objects_, found[i]);
        }
        f.C_FindObjectsFinal(h);
      }
      break;
    }
  }
}

}  // namespace
}  // namespace zudfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zudfuzz;
  if (!direct) setUp();
  restoreToken();
  Input in(data, size);
  CK_FUNCTION_LIST_PTR module = in.pick(2) ? multiplexer : direct;
  Run run(in, module);
  for (int calls = 0; calls < 64 && !in.empty(); ++calls) run.callOne();
  multiplexer->C_Finalize(nullptr);
  direct->C_Finalize(nullptr);
  return 0;
}
