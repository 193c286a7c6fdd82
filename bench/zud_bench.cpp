// zud_bench: how long the store takes on large tokens, measured through the
// module's function list as an application calls it.
//
//   ListSlotsFirstLoad/999   C_GetSlotList on a token of 999 certificates,
//                            the call that reads its indexes
//   OpenSession/999          the first C_OpenSession on it (parses the
//                            certificates into the cache)
//   OpenSessionCached/999    a further C_OpenSession on it
//   Login/100, Login/500     C_Login on tokens of 100 and 500 private keys
//   CreateDataObjects/N      N C_CreateObject of data objects into an empty
//                            token (each add reads and rewrites the index,
//                            so the time per object grows with N)
//   FindObjectsWalk/999      a search that examines all 999 data objects of a
//                            token and matches the last
//   GetCachedCertificateValue  C_GetAttributeValue of CKA_VALUE of a
//                            certificate held in the cache
//
// Set-up and C_Finalize are left out of the times.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "include/cryptoki.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace {

using zudtest::IndexEntry;

// The library is loaded once, on the first call, and never unloaded, so the list stays valid for
// every benchmark. The ZUD_MODULE variable overrides the built-in path, and any failure throws out
// of the benchmark.
CK_FUNCTION_LIST_PTR module() {
  static CK_FUNCTION_LIST_PTR list = [] {
    const char* path = std::getenv("ZUD_MODULE");
    void* library = ::dlopen(path ? path : ZUD_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(::dlerror());
    auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR l = nullptr;
    if (!get || get(&l) != CKR_OK) throw std::runtime_error("C_GetFunctionList");
    return l;
  }();
  return list;
}

// Eight zero-padded lowercase hex digits, for example 998 gives "000003e6". The value serves as
// both the file name and the index id.
std::string name(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", i);
  return text;
}

// A ZUDP11PATH with one token directory, laid out once per kind and size.
struct Store {
  // The token directory and zudP11.cfg both live under this temporary home, which is what
  // ZUDP11PATH points at.
  zudtest::TempDir home;
  std::string token() const { return home.path() + "/token"; }
};

// 999 certificates: one DER under 999 names, as many index entries.
Store& certificateStore() {
  // Built on the first call and then reused by every benchmark that asks for it.
  static Store store;
  static bool made = false;
  if (!made) {
    std::filesystem::create_directories(store.token());
    // A single certificate is encoded once; its DER is written under all 999 names.
    auto cert = zudtest::makeCertificate("User", "Root", zudtest::testKey(0), zudtest::testKey(1));
    unsigned char* der = nullptr;
    int length = i2d_X509(cert.get(), &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    std::vector<IndexEntry> entries;
    for (int i = 0; i < 999; ++i) {
      zudtest::writeFile(store.token() + "/" + name(i) + ".d0", bytes);
      // Each entry has type 2, with the issuer and subject of that one certificate.
      entries.push_back({name(i), zudtest::descriptor("certificate " + std::to_string(i)), "/C=XX/CN=Root",
                         "/C=XX/CN=User", 2});
    }
    zudtest::writeFile(store.token() + "/index", zudtest::indexText(entries));
    // Every store writes both index files, even when they are empty.
    zudtest::writeFile(store.token() + "/private.key.index", zudtest::indexText({}));
    zudtest::writeFile(store.home.path() + "/zudP11.cfg", "TOKID=Bench,TOKPATH=" + store.token() + "\n");
    made = true;
  }
  return store;
}

// `keys` private keys under the PIN "1234" (one key under many names), and
// the authentication object.
Store& keyStore(int keys) {
  // There is one store per key count, so Login/100 and Login/500 each build theirs once and keep
  // it for later iterations.
  static std::map<int, std::unique_ptr<Store>> stores;
  std::unique_ptr<Store>& store = stores[keys];
  if (!store) {
    store = std::make_unique<Store>();
    std::filesystem::create_directories(store->token());
    // The key is encrypted once and the same PEM is copied under every name.
    std::string pem = zudtest::encryptedKeyPem(zudtest::testKey(0), "1234");
    std::vector<IndexEntry> entries;
    for (int i = 0; i < keys; ++i) {
      zudtest::writeFile(store->token() + "/" + name(i) + ".key", pem);
      entries.push_back({name(i), zudtest::descriptor("key " + std::to_string(i)), "", "", 5});
    }
    zudtest::writeFile(store->token() + "/private.key.index", zudtest::indexText(entries));
    zudtest::writeFile(store->token() + "/index", zudtest::indexText({}));
    // The authentication object is a second test key, encrypted under the same PIN.
    zudtest::writeFile(store->token() + "/tokauth", zudtest::encryptedKeyPem(zudtest::testKey(1), "1234"));
    zudtest::writeFile(store->home.path() + "/zudP11.cfg", "TOKID=Bench,TOKPATH=" + store->token() + "\n");
  }
  return *store;
}

// 999 data objects labelled "data 0000" to "data 03e6" (of one width, as a
// label matches every longer template value that begins with it).
Store& dataStore() {
  static Store store;
  static bool made = false;
  if (!made) {
    std::filesystem::create_directories(store.token());
    std::vector<IndexEntry> entries;
    for (int i = 0; i < 999; ++i) {
      zudtest::writeFile(store.token() + "/" + name(i) + ".dat", "value " + std::to_string(i));
      // name(i).substr(4) keeps the last four hex digits, so every label has one width, for
      // example "data 03e6" for 998.
      std::string label = "label=data " + name(i).substr(4) + ";application=bench;";
      // The descriptor string carries a terminating NUL byte as part of its content.
      label.push_back('\0');
      entries.push_back({name(i), label, "", "", 6});
    }
    // The data objects are listed in data.index; the certificate and key indexes are left empty.
    zudtest::writeFile(store.token() + "/data.index", zudtest::indexText(entries));
    zudtest::writeFile(store.token() + "/index", zudtest::indexText({}));
    zudtest::writeFile(store.token() + "/private.key.index", zudtest::indexText({}));
    zudtest::writeFile(store.home.path() + "/zudP11.cfg", "TOKID=Bench,TOKPATH=" + store.token() + "\n");
    made = true;
  }
  return store;
}

// An empty token, emptied again before each use.
Store& emptyStore() {
  // Removed and recreated on every call, so each CreateDataObjects iteration starts from an empty
  // token at the same path.
  static Store store;
  std::filesystem::remove_all(store.token());
  std::filesystem::create_directories(store.token());
  zudtest::writeFile(store.token() + "/index", zudtest::indexText({}));
  zudtest::writeFile(store.token() + "/private.key.index", zudtest::indexText({}));
  zudtest::writeFile(store.home.path() + "/zudP11.cfg", "TOKID=Bench,TOKPATH=" + store.token() + "\n");
  return store;
}

// SkipWithError only marks the run as failed; the caller goes on with the calls that follow.
void check(benchmark::State& state, CK_RV rv, const char* what) {
  if (rv != CKR_OK) state.SkipWithError(what);
}

void start(benchmark::State& state, const Store& store, bool list) {
  ::setenv("ZUDP11PATH", store.home.path().c_str(), 1);
  check(state, module()->C_Initialize(nullptr), "C_Initialize");
  if (list) {
    CK_SLOT_ID id;
    CK_ULONG count = 1;
    // The listed slot id is discarded; the benchmarks pass slot 200 as it stands.
    check(state, module()->C_GetSlotList(CK_TRUE, &id, &count), "C_GetSlotList");
  }
}

// Only the first C_GetSlotList after a fresh C_Initialize is timed. start is told not to list, so
// the timed call is that first one.
void ListSlotsFirstLoad(benchmark::State& state) {
  Store& store = certificateStore();
  for (auto _ : state) {
    state.PauseTiming();
    start(state, store, false);
    state.ResumeTiming();
    CK_SLOT_ID id;
    CK_ULONG count = 1;
    check(state, module()->C_GetSlotList(CK_TRUE, &id, &count), "C_GetSlotList");
    state.PauseTiming();
    module()->C_Finalize(nullptr);
    state.ResumeTiming();
  }
}

// The module is finalised after each timed call, so every iteration measures the first
// C_OpenSession after loading the token.
void OpenSession(benchmark::State& state) {
  Store& store = certificateStore();
  for (auto _ : state) {
    state.PauseTiming();
    start(state, store, true);
    state.ResumeTiming();
    CK_SESSION_HANDLE h;
    check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h), "C_OpenSession");
    state.PauseTiming();
    module()->C_Finalize(nullptr);
    state.ResumeTiming();
  }
}

// The first session is opened before the loop and stays open, so every timed C_OpenSession is a
// further one. Each timed session is closed with timing paused.
void OpenSessionCached(benchmark::State& state) {
  Store& store = certificateStore();
  start(state, store, true);
  CK_SESSION_HANDLE first;
  check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &first), "C_OpenSession");
  for (auto _ : state) {
    CK_SESSION_HANDLE h;
    check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h), "C_OpenSession");
    state.PauseTiming();
    module()->C_CloseSession(h);
    state.ResumeTiming();
  }
  module()->C_Finalize(nullptr);
}

// Every iteration initialises afresh and opens a session untimed, so only C_Login on an unlogged
// token is measured.
void Login(benchmark::State& state) {
  Store& store = keyStore(static_cast<int>(state.range(0)));
  CK_UTF8CHAR pin[] = "1234";
  for (auto _ : state) {
    state.PauseTiming();
    start(state, store, true);
    CK_SESSION_HANDLE h;
    check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h), "C_OpenSession");
    state.ResumeTiming();
    // The length 4 leaves out the NUL that ends the array.
    check(state, module()->C_Login(h, CKU_USER, pin, 4), "C_Login");
    state.PauseTiming();
    module()->C_Finalize(nullptr);
    state.ResumeTiming();
  }
}

// Each iteration times all N creates into a newly emptied token. Because each add rewrites the
// index, the total grows faster than N.
void CreateDataObjects(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  CK_OBJECT_CLASS data = CKO_DATA;
  for (auto _ : state) {
    state.PauseTiming();
    start(state, emptyStore(), true);
    CK_SESSION_HANDLE h;
    check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h),
          "C_OpenSession");
    state.ResumeTiming();
    for (int i = 0; i < objects; ++i) {
      std::string value = "value " + std::to_string(i);
      // The template holds only the class and the value. value must outlive the call, since the
      // attribute points into it.
      CK_ATTRIBUTE entries[] = {{CKA_CLASS, &data, sizeof data}, {CKA_VALUE, &value[0], value.size()}};
      CK_OBJECT_HANDLE object;
      check(state, module()->C_CreateObject(h, entries, 2, &object), "C_CreateObject");
    }
    state.PauseTiming();
    module()->C_Finalize(nullptr);
    state.ResumeTiming();
  }
  // The items are counted per object, so items per second gives the creation rate for each object.
  state.SetItemsProcessed(state.iterations() * objects);
}

void FindObjectsWalk(benchmark::State& state) {
  start(state, dataStore(), true);
  CK_SESSION_HANDLE h;
  check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h), "C_OpenSession");
  CK_OBJECT_CLASS data = CKO_DATA;
  // "data 03e6" matches only object 998, the last one, so the search has to examine them all.
  std::string label = "data " + name(998).substr(4);
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &data, sizeof data}, {CKA_LABEL, &label[0], label.size()}};
  for (auto _ : state) {
    // There is room for four handles, so stray matches would show up as a count other than one and
    // fail the run.
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    check(state, module()->C_FindObjectsInit(h, search, 2), "C_FindObjectsInit");
    check(state, module()->C_FindObjects(h, found, 4, &count), "C_FindObjects");
    check(state, module()->C_FindObjectsFinal(h), "C_FindObjectsFinal");
    if (count != 1) state.SkipWithError("the object was not found");
  }
  module()->C_Finalize(nullptr);
}

void GetCachedCertificateValue(benchmark::State& state) {
  start(state, certificateStore(), true);
  CK_SESSION_HANDLE h;
  check(state, module()->C_OpenSession(200, CKF_SERIAL_SESSION, nullptr, nullptr, &h), "C_OpenSession");
  CK_OBJECT_HANDLE object = 0;
  CK_ULONG count = 0;
  // An empty template matches every object; the first handle returned is the one read.
  check(state, module()->C_FindObjectsInit(h, nullptr, 0), "C_FindObjectsInit");
  check(state, module()->C_FindObjects(h, &object, 1, &count), "C_FindObjects");
  check(state, module()->C_FindObjectsFinal(h), "C_FindObjectsFinal");
  // The buffer has to hold the certificate's DER, or C_GetAttributeValue fails and check reports
  // it.
  unsigned char value[4096];
  for (auto _ : state) {
    CK_ATTRIBUTE attribute{CKA_VALUE, value, sizeof value};
    check(state, module()->C_GetAttributeValue(h, object, &attribute, 1), "C_GetAttributeValue");
  }
  module()->C_Finalize(nullptr);
}

// The argument 999 only names the run, because these benchmarks do not read state.range(0). Only
// Login and CreateDataObjects use theirs.
BENCHMARK(ListSlotsFirstLoad)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSession)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSessionCached)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(Login)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
// One iteration per argument, since each iteration already performs N creates on a rebuilt token.
BENCHMARK(CreateDataObjects)->Arg(100)->Arg(333)->Arg(999)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FindObjectsWalk)->Arg(999)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetCachedCertificateValue)->Unit(benchmark::kMicrosecond);

}  // namespace

// The module is loaded only when the first benchmark calls module().
BENCHMARK_MAIN();
