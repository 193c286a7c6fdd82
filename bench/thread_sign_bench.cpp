// zud_bench_threads: T threads signing at once, each with its own session,
// C_SignInit + C_Sign with a 2048-bit key over a SHA-1 DigestInfo, against
// OpenSSL's own operation (EVP_PKEY_sign with PKCS#1 v1.5 padding) on the
// same key with T threads, in the same run; T = 1 and T = the number of
// cores. It prints the signatures per second of both and the ratio
// module / OpenSSL at each T (goal: at least 0.85) of the medians of five
// repetitions, interleaved at random.
//
// The module traces at level 5, as C_Initialize sets it: the log's own lock
// and writes are part of what is measured. Not run by ctest:
// `build/bin/zud_bench_threads`.
#include <benchmark/benchmark.h>
#include <openssl/rsa.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/signer.h"
#include "bench/timing_reporter.h"
#include "tests/support/module_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/test_pki.h"

namespace {

constexpr unsigned keyBits = 2048;
zud::PkeyPtr key;
CK_SLOT_ID slot = 0;
const zudtest::Bytes sha1DigestInfo = zudtest::digestInfo("SHA1", zudtest::digestOf("SHA1", "benchmark message"));

bool setUp(const std::string& home) { return zudbench::startSignerToken(home, keyBits, key, slot); }

void BM_ModuleSign(benchmark::State& state) {
  zudbench::Signer signer;
  if (!zudbench::openSigner(zudtest::moduleUnderTest().functions(), slot, signer)) {
    state.SkipWithError("no session");
    return;
  }
  unsigned char signature[keyBits / 8];
  for (auto _ : state) {
    CK_ULONG length = sizeof signature;
    if (!zudbench::signOnce(signer, sha1DigestInfo.data(), sha1DigestInfo.size(), signature, length)) {
      state.SkipWithError("signing failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  signer.p11->C_CloseSession(signer.session);
}

void BM_OpenSslSign(benchmark::State& state) {
  unsigned char signature[keyBits / 8];
  for (auto _ : state) {
    zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = sizeof signature;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_sign(ctx.get(), signature, &length, sha1DigestInfo.data(), sha1DigestInfo.size()) <= 0) {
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
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> threadCounts{1};
  if (cores > 1) threadCounts.push_back(cores);
  zudbench::registerPair(threadCounts, "BM_OpenSslSign", BM_OpenSslSign, "BM_ModuleSign", BM_ModuleSign);
  zudbench::TimingReporter reporter;
  zudbench::runInterleaved(argc, argv, reporter);
  for (int threads : threadCounts) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    const double openssl = reporter.rate("BM_OpenSslSign" + suffix), module = reporter.rate("BM_ModuleSign" + suffix);
    if (openssl > 0 && module > 0) {
      std::printf("%d thread(s), %u bits: module %.0f signatures/s, OpenSSL %.0f/s, module / OpenSSL = %.3f\n",
                  threads, keyBits, module, openssl, module / openssl);
    }
  }
  benchmark::Shutdown();
  zudtest::moduleUnderTest().functions()->C_Finalize(nullptr);
  return 0;
}
