// zud_bench_sign: C_SignInit + C_Sign and C_VerifyInit + C_Verify with RSA
// keys of 1024 and 2048 bits, each measured in the same run as OpenSSL's own
// operation on the same key in the same process, and reported as the ratio
// OpenSSL time / module time (1.0: the module adds nothing), of the medians
// of three repetitions.
//
//   Sign: CKM_RSA_PKCS over the 35-byte SHA-1 DigestInfo, against
//         EVP_PKEY_sign with RSA_PKCS1_PADDING and no digest.
//   Verify: a 20-byte SHA-1 hash, against EVP_PKEY_verify with SHA-1.
//
// The module traces at level 5, as C_Initialize sets it. Not run by ctest:
// `build/bin/zud_bench_sign`.
#include <benchmark/benchmark.h>
#include <openssl/rsa.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/signer.h"
#include "bench/timing_reporter.h"
#include "tests/support/module_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/test_pki.h"

namespace {

struct KeySetup {
  zud::PkeyPtr key;
  zudbench::Signer signer;
};

std::map<int, KeySetup> setups;  // by modulus bits
const zudtest::Bytes hash = zudtest::digestOf("SHA1", "benchmark message");
const zudtest::Bytes sha1DigestInfo = zudtest::digestInfo("SHA1", hash);

bool setUp(const std::string& home) {
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  std::string config;
  for (int bits : {1024, 2048}) {
    setups[bits].key = zudtest::makeRsaKey(static_cast<unsigned>(bits));
    config += zudbench::writeSignerToken(home + "/t" + std::to_string(bits), "T" + std::to_string(bits),
                                         setups[bits].key.get());
  }
  zudtest::writeFile(home + "/zudP11.cfg", config);
  CK_FUNCTION_LIST_PTR p11 = zudtest::moduleUnderTest().functions();
  CK_SLOT_ID slots[2];
  CK_ULONG count = 2;
  return p11->C_Initialize(nullptr) == CKR_OK && p11->C_GetSlotList(CK_TRUE, slots, &count) == CKR_OK &&
         count == 2 && zudbench::openSigner(p11, slots[0], setups[1024].signer) &&
         zudbench::openSigner(p11, slots[1], setups[2048].signer);
}

void BM_ModuleSign(benchmark::State& state) {
  const zudbench::Signer& signer = setups[static_cast<int>(state.range(0))].signer;
  unsigned char signature[512];
  for (auto _ : state) {
    CK_ULONG length = sizeof signature;
    if (!zudbench::signOnce(signer, sha1DigestInfo.data(), sha1DigestInfo.size(), signature, length)) {
      state.SkipWithError("signing failed");
      return;
    }
  }
}

void BM_OpenSslSign(benchmark::State& state) {
  EVP_PKEY* key = setups[static_cast<int>(state.range(0))].key.get();
  unsigned char signature[512];
  for (auto _ : state) {
    zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::size_t length = sizeof signature;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_sign(ctx.get(), signature, &length, sha1DigestInfo.data(), sha1DigestInfo.size()) <= 0) {
      state.SkipWithError("signing failed");
      return;
    }
  }
}

// A signature of the hash by the module, for the verifications to check.
zudtest::Bytes signatureOf(const zudbench::Signer& signer) {
  zudtest::Bytes signature(512);
  CK_ULONG length = signature.size();
  if (!zudbench::signOnce(signer, hash.data(), hash.size(), signature.data(), length)) return {};
  signature.resize(length);
  return signature;
}

void BM_ModuleVerify(benchmark::State& state) {
  const zudbench::Signer& signer = setups[static_cast<int>(state.range(0))].signer;
  zudtest::Bytes signature = signatureOf(signer);
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  for (auto _ : state) {
    if (signer.p11->C_VerifyInit(signer.session, &mechanism, signer.publicKey) != CKR_OK ||
        signer.p11->C_Verify(signer.session, const_cast<unsigned char*>(hash.data()), hash.size(), signature.data(),
                             signature.size()) != CKR_OK) {
      state.SkipWithError("verification failed");
      return;
    }
  }
}

void BM_OpenSslVerify(benchmark::State& state) {
  const KeySetup& setup = setups[static_cast<int>(state.range(0))];
  zudtest::Bytes signature = signatureOf(setup.signer);
  for (auto _ : state) {
    if (!zudtest::signatureVerifies(setup.key.get(), "SHA1", hash, signature)) {
      state.SkipWithError("verification failed");
      return;
    }
  }
}

BENCHMARK(BM_OpenSslSign)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_ModuleSign)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_OpenSslVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_ModuleVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  zudtest::TempDir home;
  if (!setUp(home.path())) {
    std::fprintf(stderr, "the signing tokens could not be set up\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  zudbench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* operation : {"Sign", "Verify"}) {
    for (int bits : {1024, 2048}) {
      const std::string suffix = std::string(operation) + "/" + std::to_string(bits);
      const double openssl = reporter.time("BM_OpenSsl" + suffix), module = reporter.time("BM_Module" + suffix);
      if (openssl > 0 && module > 0) {
        std::printf("%-6s %d bits: OpenSSL / module = %.3f\n", operation, bits, openssl / module);
      }
    }
  }
  benchmark::Shutdown();
  zudtest::moduleUnderTest().functions()->C_Finalize(nullptr);
  return 0;
}
