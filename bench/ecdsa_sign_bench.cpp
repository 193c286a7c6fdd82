// zud_bench_ecdsa: ECDSA P-256 signing, C_SignInit + C_Sign with CKM_ECDSA
// over a SHA-256 hash, each thread with its own session, against OpenSSL's
// own operation (EVP_PKEY_sign) on the same key with as many threads, in
// the same run; at 1 and 2 threads. It prints the signatures per second of
// both and the ratio module / OpenSSL (goal: at least 0.85) of the medians
// of five repetitions, interleaved at random.
//
// The key is made by OpenSSL and created in an empty token through
// C_CreateObject. The module traces at level 5, as C_Initialize sets it:
// the log's lock and writes are part of what is measured. Not run by ctest:
// `build/bin/zud_bench_ecdsa`.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing_reporter.h"
#include "tests/support/module_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string pin = "1234";
const std::vector<unsigned char> p256 = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
zud::PkeyPtr key;
CK_SLOT_ID slot = 0;
CK_OBJECT_HANDLE privateKey = 0;
const zudtest::Bytes hash = zudtest::digestOf("SHA256", "benchmark message");

CK_FUNCTION_LIST_PTR p11() { return zudtest::moduleUnderTest().functions(); }

CK_SESSION_HANDLE openSession() {
  CK_SESSION_HANDLE session = 0;
  if (p11()->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) return 0;
  return session;
}

// An empty token; the first login sets its PIN; the key pair is created in it.
bool setUp(const std::string& home) {
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  std::filesystem::create_directories(home + "/t");
  zudtest::writeFile(home + "/zudP11.cfg", "TOKID=T,TOKPATH=" + home + "/t\n");
  key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  BIGNUM* d = nullptr;
  if (!key || !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d)) return false;
  std::vector<unsigned char> value(32);
  BN_bn2binpad(d, value.data(), static_cast<int>(value.size()));
  BN_clear_free(d);
  CK_ULONG count = 1;
  if (p11()->C_Initialize(nullptr) != CKR_OK || p11()->C_GetSlotList(CK_TRUE, &slot, &count) != CKR_OK ||
      count != 1) {
    return false;
  }
  const CK_SESSION_HANDLE session = openSession();
  std::string text = pin;
  if (!session ||
      p11()->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&text[0]), text.size()) != CKR_OK) {
    return false;
  }
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE ec = CKK_EC;
  CK_BBOOL yes = CK_TRUE;
  std::vector<unsigned char> params = p256;
  CK_ATTRIBUTE entries[] = {{CKA_CLASS, &privateClass, sizeof privateClass},
                            {CKA_KEY_TYPE, &ec, sizeof ec},
                            {CKA_SIGN, &yes, sizeof yes},
                            {CKA_EC_PARAMS, params.data(), params.size()},
                            {CKA_VALUE, value.data(), value.size()}};
  // The session stays open: the slot stays logged in for every thread's.
  return p11()->C_CreateObject(session, entries, 5, &privateKey) == CKR_OK;
}

void BM_ModuleSign(benchmark::State& state) {
  const CK_SESSION_HANDLE session = openSession();
  if (!session) {
    state.SkipWithError("no session");
    return;
  }
  unsigned char signature[64];
  CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
  for (auto _ : state) {
    CK_ULONG length = sizeof signature;
    if (p11()->C_SignInit(session, &mechanism, privateKey) != CKR_OK ||
        p11()->C_Sign(session, const_cast<unsigned char*>(hash.data()), hash.size(), signature, &length) != CKR_OK) {
      state.SkipWithError("signing failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  p11()->C_CloseSession(session);
}

void BM_OpenSslSign(benchmark::State& state) {
  unsigned char signature[80];
  for (auto _ : state) {
    zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = sizeof signature;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), signature, &length, hash.data(), hash.size()) <= 0) {
      state.SkipWithError("signing failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  zudtest::TempDir home;
  if (!setUp(home.path())) {
    std::fprintf(stderr, "the signing token could not be set up\n");
    return 1;
  }
  const std::vector<int> threadCounts{1, 2};
  zudbench::registerPair(threadCounts, "BM_OpenSslSign", BM_OpenSslSign, "BM_ModuleSign", BM_ModuleSign);
  zudbench::TimingReporter reporter;
  zudbench::runInterleaved(argc, argv, reporter);
  for (int threads : threadCounts) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    const double openssl = reporter.rate("BM_OpenSslSign" + suffix), module = reporter.rate("BM_ModuleSign" + suffix);
    if (openssl > 0 && module > 0) {
      std::printf("%d thread(s), ECDSA P-256: module %.0f signatures/s, OpenSSL %.0f/s, module / OpenSSL = %.3f\n",
                  threads, module, openssl, module / openssl);
    }
  }
  benchmark::Shutdown();
  p11()->C_Finalize(nullptr);
  return 0;
}
