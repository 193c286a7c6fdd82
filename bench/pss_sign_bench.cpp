// zud_bench_pss: the modern RSA signatures against OpenSSL doing the same on
// the same 2048-bit key in the same run, as the ratio of signatures per
// second module / OpenSSL (goal: at least 0.9) of the medians of five
// repetitions interleaved at random:
//
//   PSS-SHA256, one thread and two, each with its own session:
//     C_SignInit (CKM_RSA_PKCS_PSS, SHA-256, MGF1-SHA256, salt 32) + C_Sign of
//     a SHA-256 hash, against EVP_PKEY_sign with the same PSS settings.
//   SHA-256 hash-and-sign of 1 MiB in 64 KiB updates:
//     C_SignInit (CKM_SHA256_RSA_PKCS) + 16 C_SignUpdate + C_SignFinal,
//     against EVP_DigestSignInit + 16 EVP_DigestSignUpdate + EVP_DigestSignFinal.
//
// The module traces at level 5, as C_Initialize sets it. Not run by ctest:
// `build/bin/zud_bench_pss`.
#include <benchmark/benchmark.h>
#include <openssl/rsa.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/signer.h"
#include "bench/timing_reporter.h"
#include "tests/support/module_fixture.h"
#include "tests/support/rsa_check.h"
#include "tests/support/test_pki.h"

namespace {

// Sets the RSA key size given to startSignerToken and the size of every signature buffer: 2048 / 8
// = 256 bytes, exactly one RSA-2048 signature.
constexpr unsigned keyBits = 2048;
// Both hash-and-sign loops feed whole parts only, so the message size must be a multiple of the
// part size: 1048576 / 65536 = 16 updates.
constexpr std::size_t messageSize = 1 << 20, partSize = 64 << 10;
// Filled by setUp. The OpenSSL benchmarks only read it, from every thread.
zud::PkeyPtr key;
CK_SLOT_ID slot = 0;
// The 32-byte digest is computed once, before main. Neither side times any hashing in the PSS
// pair.
const zudtest::Bytes sha256Hash = zudtest::digestOf("SHA256", "benchmark message");
const std::vector<unsigned char> message(messageSize, 0x5A);

// startSignerToken fills both key and slot. Nothing below may run unless it returns true.
bool setUp(const std::string& home) { return zudbench::startSignerToken(home, keyBits, key, slot); }

// Each benchmark thread signs in a session of its own.
template <class Sign>
void moduleBenchmark(benchmark::State& state, Sign&& sign) {
  // The Signer supplies the function list, session and private key handle that the sign lambda
  // uses. When it cannot be opened, the benchmark is skipped before any timing.
  zudbench::Signer signer;
  if (!zudbench::openSigner(zudtest::moduleUnderTest().functions(), slot, signer)) {
    state.SkipWithError("no session");
    return;
  }
  // Each iteration makes exactly one sign call. The first failure records the error and leaves the
  // loop, so no later iterations are counted.
  for (auto _ : state) {
    if (!sign(signer)) {
      state.SkipWithError("signing failed");
      break;
    }
  }
  // One item per iteration, so the reported items per second are signatures per second, the rate
  // that main compares.
  state.SetItemsProcessed(state.iterations());
  signer.p11->C_CloseSession(signer.session);
}

template <class Sign>
void openSslBenchmark(benchmark::State& state, Sign&& sign) {
  // No per-thread set-up here. Each lambda builds its OpenSSL context inside the iteration, so
  // creating the context is part of the measured time.
  for (auto _ : state) {
    if (!sign()) {
      state.SkipWithError("signing failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// PSS signs with C_SignInit before each C_Sign, because a single-part C_Sign ends the operation.
// The SHA-256, MGF1-SHA256 and 32-byte salt match BM_OpenSslPss exactly.
void BM_ModulePss(benchmark::State& state) {
  moduleBenchmark(state, [](const zudbench::Signer& signer) {
    // The parameters live in the lambda's frame. The mechanism points at them for the duration of
    // C_SignInit.
    CK_RSA_PKCS_PSS_PARAMS params{CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_PSS, &params, sizeof params};
    unsigned char signature[keyBits / 8];
    CK_ULONG length = sizeof signature;
    CK_BYTE_PTR hash = const_cast<CK_BYTE_PTR>(sha256Hash.data());
    return signer.p11->C_SignInit(signer.session, &mechanism, signer.privateKey) == CKR_OK &&
           signer.p11->C_Sign(signer.session, hash, sha256Hash.size(), signature, &length) == CKR_OK;
  });
}

// Creates and sets up a fresh context each iteration with the same PSS settings as the module
// side. PkeyCtxPtr frees it on every return path.
void BM_OpenSslPss(benchmark::State& state) {
  openSslBenchmark(state, [] {
    unsigned char signature[keyBits / 8];
    std::size_t length = sizeof signature;
    zud::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The && chain stops at the first call that returns 0 or less. The lambda then returns false,
    // and openSslBenchmark skips the benchmark.
    return ctx && EVP_PKEY_sign_init(ctx.get()) > 0 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), 32) > 0 &&
           EVP_PKEY_sign(ctx.get(), signature, &length, sha256Hash.data(), sha256Hash.size()) > 0;
  });
}

// The module hashes the whole message itself, in 16 updates of 65536 bytes at offsets 0, 65536, …,
// 983040, then signs in C_SignFinal.
void BM_ModuleHashAndSign(benchmark::State& state) {
  moduleBenchmark(state, [](const zudbench::Signer& signer) {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    if (signer.p11->C_SignInit(signer.session, &mechanism, signer.privateKey) != CKR_OK) return false;
    for (std::size_t offset = 0; offset < messageSize; offset += partSize) {
      CK_BYTE_PTR part = const_cast<CK_BYTE_PTR>(message.data() + offset);
      if (signer.p11->C_SignUpdate(signer.session, part, partSize) != CKR_OK) return false;
    }
    unsigned char signature[keyBits / 8];
    CK_ULONG length = sizeof signature;
    return signer.p11->C_SignFinal(signer.session, signature, &length) == CKR_OK;
  });
}

// EVP_DigestSignInit with SHA-256 and no padding setting uses OpenSSL's default RSA padding,
// PKCS#1 v1.5. That matches CKM_SHA256_RSA_PKCS.
void BM_OpenSslHashAndSign(benchmark::State& state) {
  openSslBenchmark(state, [] {
    zud::MdCtxPtr ctx(EVP_MD_CTX_new());
    // MdCtxPtr frees the digest context on every early return.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    for (std::size_t offset = 0; offset < messageSize; offset += partSize) {
      if (EVP_DigestSignUpdate(ctx.get(), message.data() + offset, partSize) != 1) return false;
    }
    unsigned char signature[keyBits / 8];
    std::size_t length = sizeof signature;
    return EVP_DigestSignFinal(ctx.get(), signature, &length) == 1;
  });
}

}  // namespace

int main(int argc, char** argv) {
  zudtest::TempDir home;
  if (!setUp(home.path())) {
    std::fprintf(stderr, "the signing token could not be set up\n");
    return 1;
  }
  // registerPair names each run with a "/threads:N" suffix, the names that the pairs table looks
  // up below.
  zudbench::registerPair({1, 2}, "BM_OpenSslPss", BM_OpenSslPss, "BM_ModulePss", BM_ModulePss);
  // Hash-and-sign runs at one thread only, so only its "/threads:1" names exist.
  zudbench::registerPair({1}, "BM_OpenSslHashAndSign", BM_OpenSslHashAndSign, "BM_ModuleHashAndSign",
                         BM_ModuleHashAndSign);
  zudbench::TimingReporter reporter;
  zudbench::runInterleaved(argc, argv, reporter);
  // Joins a printed label with the two benchmark names whose rates are divided.
  struct Pair {
    const char* what;
    std::string module, openssl;
  };
  const Pair pairs[] = {{"PSS-SHA256, 1 thread", "BM_ModulePss/threads:1", "BM_OpenSslPss/threads:1"},
                        {"PSS-SHA256, 2 threads", "BM_ModulePss/threads:2", "BM_OpenSslPss/threads:2"},
                        {"SHA-256 hash-and-sign of 1 MiB in 64 KiB parts", "BM_ModuleHashAndSign/threads:1",
                         "BM_OpenSslHashAndSign/threads:1"}};
  for (const Pair& p : pairs) {
    // A pair is printed only when both rates are positive. A skipped or missing side drops the
    // line rather than dividing by zero.
    const double module = reporter.rate(p.module), openssl = reporter.rate(p.openssl);
    if (module > 0 && openssl > 0) {
      std::printf("%s, %u bits: module %.0f signatures/s, OpenSSL %.0f/s, module / OpenSSL = %.3f\n", p.what,
                  keyBits, module, openssl, module / openssl);
    }
  }
  // The module is finalised only after the benchmark library has shut down, so no benchmark thread
  // can still be using a session.
  benchmark::Shutdown();
  zudtest::moduleUnderTest().functions()->C_Finalize(nullptr);
  return 0;
}
