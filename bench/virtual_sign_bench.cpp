// zud_bench_virtual: the cost of forwarding through zudVP11. C_SignInit and
// C_Sign (SHA256-RSA-PKCS, 2048-bit key) on one SoftHSM2 instance, once
// through its own function list and once through zudVP11, in the same run.
// Not run by ctest: `build/bin/zud_bench_virtual`.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "include/cryptoki.h"

namespace {

const char* const softhsmModule = "/usr/lib/softhsm/libsofthsm2.so";

struct Signer {
  CK_FUNCTION_LIST_PTR p11 = nullptr;
  CK_SESSION_HANDLE session = 0;
};

CK_FUNCTION_LIST_PTR functionsOf(const char* path) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);  // kept for the run
  auto getList = library ? reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList")) : nullptr;
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (!getList || getList(&list) != CKR_OK) return nullptr;
  return list;
}

// A SoftHSM2 token in a temporary store, zudVP11 configured over it, and a
// key pair made through zudVP11. Returns false when anything is missing.
bool setUp(Signer& direct, Signer& forwarded, CK_OBJECT_HANDLE& key) {
  char pattern[] = "/tmp/zudbench.XXXXXX";
  const char* home = ::mkdtemp(pattern);
  if (!home) return false;
  const std::string dir = home;
  std::FILE* f = std::fopen((dir + "/softhsm2.conf").c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "directories.tokendir = %s\nobjectstore.backend = file\n", dir.c_str());
  std::fclose(f);
  f = std::fopen((dir + "/zudVirtualP11.cfg").c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "P11ID=softhsm,P11DLL=%s\n", softhsmModule);
  std::fclose(f);
  ::setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
  ::setenv("ZUDP11PATH", home, 1);
  if (std::system("softhsm2-util --init-token --free --label Bench --pin 1234 --so-pin 5678 >/dev/null") != 0) {
    return false;
  }

  forwarded.p11 = functionsOf(ZUD_VIRTUAL_MODULE_PATH);
  direct.p11 = functionsOf(softhsmModule);  // the instance zudVP11 loads too
  if (!forwarded.p11 || !direct.p11 || forwarded.p11->C_Initialize(nullptr) != CKR_OK) return false;

  // The first slot is the token; SoftHSM2 adds a free one after it.
  CK_SLOT_ID slots[8];
  CK_ULONG count = 8;
  if (forwarded.p11->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count < 1) return false;
  const CK_SLOT_ID slot = slots[0];
  CK_SLOT_ID directSlots[8];
  count = 8;
  if (direct.p11->C_GetSlotList(CK_TRUE, directSlots, &count) != CKR_OK || count < 1) return false;
  const CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
  if (forwarded.p11->C_OpenSession(slot, flags, nullptr, nullptr, &forwarded.session) != CKR_OK ||
      direct.p11->C_OpenSession(directSlots[0], flags, nullptr, nullptr, &direct.session) != CKR_OK) {
    return false;
  }
  CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
  if (forwarded.p11->C_Login(forwarded.session, CKU_USER, pin, 4) != CKR_OK) return false;

  CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG bits = 2048;
  CK_BYTE exponent[] = {1, 0, 1};
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                   {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
  CK_ATTRIBUTE privateTemplate[] = {{CKA_SIGN, &yes, sizeof yes}, {CKA_TOKEN, &yes, sizeof yes}};
  CK_OBJECT_HANDLE publicKey = 0;
  return forwarded.p11->C_GenerateKeyPair(forwarded.session, &mechanism, publicTemplate, 2, privateTemplate, 2,
                                          &publicKey, &key) == CKR_OK;
}

Signer directSigner, forwardedSigner;
CK_OBJECT_HANDLE signingKey = 0;

void sign(benchmark::State& state, const Signer& signer) {
  CK_MECHANISM mechanism = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  CK_BYTE data[20] = {};
  CK_BYTE signature[256];
  for (auto _ : state) {
    CK_ULONG length = sizeof signature;
    if (signer.p11->C_SignInit(signer.session, &mechanism, signingKey) != CKR_OK ||
        signer.p11->C_Sign(signer.session, data, sizeof data, signature, &length) != CKR_OK) {
      state.SkipWithError("signing failed");
      return;
    }
  }
}

void BM_SignDirect(benchmark::State& state) { sign(state, directSigner); }
void BM_SignThroughZudVP11(benchmark::State& state) { sign(state, forwardedSigner); }

BENCHMARK(BM_SignDirect)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SignThroughZudVP11)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!setUp(directSigner, forwardedSigner, signingKey)) {
    std::fprintf(stderr, "SoftHSM2 or zudVP11 could not be set up\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  forwardedSigner.p11->C_Finalize(nullptr);
  return 0;
}
