// zud_bench_virtual: the cost of forwarding through zudVP11. C_SignInit and
// C_Sign (CKM_RSA_PKCS over a SHA-1 DigestInfo, 2048-bit key) on one zudP11
// instance, once through its own function list and once through zudVP11,
// in the same run, five times each; reported as the forwarding overhead in
// percent of the medians. Both modules trace at level 5, as their
// C_Initialize sets it.
// Not run by ctest: `build/bin/zud_bench_virtual`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "bench/signer.h"
#include "bench/timing_reporter.h"
#include "tests/support/module_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/test_pki.h"

namespace {

zudbench::Signer directSigner, forwardedSigner;
const zudtest::Bytes sha1DigestInfo = zudtest::digestInfo("SHA1", zudtest::digestOf("SHA1", "benchmark message"));

// A zudP11 token with a 2048-bit pair, zudVP11 configured over zudP11, and a
// logged-in session on the token through each. zudVP11 loads the very
// instance of zudP11 that the direct calls reach.
bool setUp(const std::string& home, zudtest::LoadedModule& direct, zudtest::LoadedModule& forwarded) {
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  zud::PkeyPtr key = zudtest::makeRsaKey(2048);
  zudtest::writeFile(home + "/zudP11.cfg", zudbench::writeSignerToken(home + "/token", "Bench", key.get()));
  zudtest::writeFile(home + "/zudVirtualP11.cfg", std::string("P11ID=zud,P11DLL=") + ZUD_MODULE_PATH + "\n");
  CK_SLOT_ID slot = 0, directSlot = 0;
  CK_ULONG count = 1, directCount = 1;
  return forwarded.functions()->C_Initialize(nullptr) == CKR_OK &&
         forwarded.functions()->C_GetSlotList(CK_TRUE, &slot, &count) == CKR_OK && count == 1 &&
         direct.functions()->C_GetSlotList(CK_TRUE, &directSlot, &directCount) == CKR_OK && directCount == 1 &&
         zudbench::openSigner(forwarded.functions(), slot, forwardedSigner) &&
         zudbench::openSigner(direct.functions(), directSlot, directSigner);
}

void sign(benchmark::State& state, const zudbench::Signer& signer) {
  unsigned char signature[256];
  for (auto _ : state) {
    CK_ULONG length = sizeof signature;
    if (!zudbench::signOnce(signer, sha1DigestInfo.data(), sha1DigestInfo.size(), signature, length)) {
      state.SkipWithError("signing failed");
      return;
    }
  }
}

void BM_SignDirect(benchmark::State& state) { sign(state, directSigner); }
void BM_SignThroughZudVP11(benchmark::State& state) { sign(state, forwardedSigner); }

BENCHMARK(BM_SignDirect)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_SignThroughZudVP11)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  zudtest::TempDir home;
  zudtest::LoadedModule direct(ZUD_MODULE_PATH);
  zudtest::LoadedModule forwarded(ZUD_VIRTUAL_MODULE_PATH);
  if (!setUp(home.path(), direct, forwarded)) {
    std::fprintf(stderr, "zudP11 or zudVP11 could not be set up\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  zudbench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double directTime = reporter.time("BM_SignDirect"), forwardedTime = reporter.time("BM_SignThroughZudVP11");
  if (directTime > 0 && forwardedTime > 0) {
    std::printf("forwarding overhead: %.2f%%\n", (forwardedTime / directTime - 1) * 100);
  }
  benchmark::Shutdown();
  forwarded.functions()->C_Finalize(nullptr);
  return 0;
}
