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
// most, so runs stay fast. The environment is in p11_environment.h, the
// argument shapes in p11_shapes.h; this file decodes the calls.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/p11_environment.h"
#include "fuzz/p11_shapes.h"
#include "include/cryptoki.h"

namespace zudfuzz {
namespace {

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
