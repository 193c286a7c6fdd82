// zud_bench_scale: how the time of the everyday operations grows with the
// token, zudP11 beside SoftHSM2 on tokens of the same objects, measured in
// one run and printed as ratios at the end.
//
// A token of N objects holds N/3 certificates, their N/3 private keys (same
// id as the certificate) and the rest as data objects; at 2,989 objects
// each index of zudP11 is near its ceiling of 999 entries.
//
//   OpenSession/M/N  a further C_OpenSession on a loaded token (closed
//                    again outside the time)
//   ColdStart/M/N    a new process: load the module, C_Initialize,
//                    C_GetSlotList, C_OpenSession, C_Login, end
//   FindById/M/N     a search by class and CKA_ID of a private key, logged in
//   Create/M/N       C_CreateObject of a data object
//   Destroy/M/N      C_DestroyObject of such an object
//   ListTool/N       WexlGetKeyIdListTok through zudVP11 (counters: the bytes
//                    of the module's and the virtual module's trace of it)
//   ListPkcs11Tool/M/N  pkcs11-tool --list-objects --login
//
// ZUD_MODULE (zudP11) and ZUD_TOOL_DIR (the store tools, beside ../lib with
// Kestrune and zudVP11) measure another build, for numbers before and after
// a change.
//
// M is zudP11 or SoftHSM2; SoftHSM2 runs where softhsm2-util and its module
// are installed. Set-up and C_Finalize are left out of the times.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/timing_reporter.h"
#include "include/cryptoki.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/token_builder.h"

namespace {

using zudtest::IndexEntry;

// A fixed install path. softHsmInstalled requires this file as well as softhsm2-util.
const char* const softHsmPath = "/usr/lib/softhsm/libsofthsm2.so";
// Every operation is registered at each size, and each size is a column in printRatios. At 2989
// objects there are 996 pairs, so 996 certificates, 996 keys and 2989 − 1992 = 997 data objects.
const int sizes[] = {10, 100, 1000, 2989};
// The array also holds the terminating NUL, so every C_Login passes the length 4 explicitly.
CK_UTF8CHAR pin[] = "1234";

// ZUD_MODULE and ZUD_TOOL_DIR name another build to measure (a copy of an
// older one, for numbers before and after a change).
const char* setting(const char* name, const char* otherwise) {
  // An empty variable counts as unset, so the build-time default applies.
  const char* value = std::getenv(name);
  return value && *value ? value : otherwise;
}
const char* zudPath() { return setting("ZUD_MODULE", ZUD_MODULE_PATH); }
std::string toolDir() { return setting("ZUD_TOOL_DIR", WEXL_TOOL_DIR); }

enum class Module { zud, softHsm };
const char* moduleName(Module m) { return m == Module::zud ? "zudP11" : "SoftHSM2"; }
const char* modulePath(Module m) { return m == Module::zud ? zudPath() : softHsmPath; }

// RTLD_NOW resolves every symbol at load. The shown code never calls dlclose, so the returned list
// stays valid while the process runs. A failed load throws with dlerror's text.
CK_FUNCTION_LIST_PTR functions(const char* path) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error(::dlerror());
  auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (!get || get(&list) != CKR_OK) throw std::runtime_error("C_GetFunctionList");
  return list;
}

// Caches one function list per module, so each library is opened at most once per process. The map
// reference lets the first call store the list in place.
CK_FUNCTION_LIST_PTR functions(Module m) {
  static std::map<Module, CK_FUNCTION_LIST_PTR> lists;
  CK_FUNCTION_LIST_PTR& list = lists[m];
  if (!list) list = functions(modulePath(m));
  return list;
}

// The slot whose token is labelled "Bench" (SoftHSM2 also shows a slot with
// an empty token); false when there is none.
bool benchSlot(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID& slot) {
  // Room for 8 slots. If there are more, C_GetSlotList fails with a too-small buffer and there is
  // no bench slot.
  CK_SLOT_ID slots[8];
  CK_ULONG count = 8;
  if (f->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return false;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO info;
    // Token labels are 32 bytes, blank-padded and not NUL-terminated. Comparing 6 bytes including
    // the blank matches "Bench" but not "Benchmark".
    if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK && std::memcmp(info.label, "Bench ", 6) == 0) {
      slot = slots[i];
      return true;
    }
  }
  return false;
}

bool softHsmInstalled() {
  return zudtest::fileExists(softHsmPath) && std::system("command -v softhsm2-util >/dev/null 2>&1") == 0;
}

// Eight zero-padded lowercase hex digits, e.g. 0x10000000 + 5 gives "10000005". The 0x0, 0x1 and
// 0x2 prefixes keep certificate, key and data file names apart.
std::string hexName(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", i);
  return text;
}

// The id of pair i: 40 hexadecimal characters, as the store tools write.
std::string pairId(int i) {
  // i + 1 makes pair 0 "000…001", 39 zeros then 1. The 40 digits and the NUL fit in 48 bytes.
  char text[48];
  std::snprintf(text, sizeof text, "%040x", static_cast<unsigned>(i + 1));
  return text;
}

template <typename T>
std::string derOf(int (*encode)(const T*, unsigned char**), const T* object) {
  // With a null output pointer the i2d call allocates the DER. It is copied into the string and
  // then freed.
  unsigned char* der = nullptr;
  int length = encode(object, &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// The certificate of every pair, and its subject name, in DER.
struct CertificateDer {
  // Every Store builds a fresh certificate, but all pairs of a token share the same DER and
  // subject.
  zudtest::X509Ptr certificate =
      zudtest::makeCertificate("User", "Root", zudtest::testKey(0), zudtest::testKey(1));
  std::string value = derOf(i2d_X509, certificate.get());
  std::string subject = derOf(i2d_X509_NAME, X509_get_subject_name(certificate.get()));
};

// Returns the big-endian bytes of the parameter without leading zero padding, because the length
// comes from BN_num_bytes. Throws with the parameter name when it is missing.
std::string bigNumber(EVP_PKEY* key, const char* name) {
  BIGNUM* n = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &n)) throw std::runtime_error(name);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(&bytes[0]));
  BN_free(n);
  return bytes;
}

// One size of token for both modules, in a home of its own: zudP11's token,
// its configuration and zudVP11's, and a SoftHSM2 token with its own
// configuration file.
struct Store {
  // Always builds the zudP11 token. The SoftHSM2 token is built only where SoftHSM2 is installed.
  explicit Store(int objects);
  int objects;
  // n / 3 rounded down, e.g. 10 objects gives 3 pairs and 4 data objects.
  int pairs;
  zudtest::TempDir home;
  std::string softHsmConf() const { return home.file("softhsm2.conf"); }
  // The environment of either module (ZUDP11PATH, SOFTHSM2_CONF).
  void enter() const {
    ::setenv("ZUDP11PATH", home.path().c_str(), 1);
    ::setenv("SOFTHSM2_CONF", softHsmConf().c_str(), 1);
    ::unsetenv("KESTRUNE_MODULE");
  }

 private:
  void makeZud();
  void makeSoftHsm();
};

Store::Store(int n) : objects(n), pairs(n / 3) {
  makeZud();
  if (softHsmInstalled()) makeSoftHsm();
}

// Writes zudP11's token straight to files, without calling the module: one certificate file and
// one encrypted key file per pair, one value file per data object, and the three index files
// listing them.
void Store::makeZud() {
  const std::string token = home.file("token");
  std::filesystem::create_directories(token);
  // One DER and one encrypted PEM, made once and written for every pair, so each pair costs the
  // same to load.
  const std::string der = CertificateDer().value;
  const std::string pem = zudtest::encryptedKeyPem(zudtest::testKey(0), "1234");
  std::vector<IndexEntry> certificates, keys, data;
  for (int i = 0; i < pairs; ++i) {
    zudtest::writeFile(token + "/" + hexName(i) + ".d0", der);
    certificates.push_back({hexName(i), zudtest::descriptor("pair " + std::to_string(i), pairId(i)),
                            "/C=XX/CN=Root", "/C=XX/CN=User", 2});
    zudtest::writeFile(token + "/" + hexName(0x10000000 + i) + ".key", pem);
    keys.push_back({hexName(0x10000000 + i), zudtest::descriptor("pair " + std::to_string(i), pairId(i)), "", "", 5});
  }
  // Data objects fill the remainder: 100 objects give 33 pairs and 100 − 66 = 34 data objects.
  for (int i = 0; i < objects - 2 * pairs; ++i) {
    zudtest::writeFile(token + "/" + hexName(0x20000000 + i) + ".dat", "value " + std::to_string(i));
    std::string label = "label=data " + hexName(i) + ";application=bench;";
    // The label needs a trailing NUL byte. push_back adds it, because a NUL inside the literal
    // would end the std::string there.
    label.push_back('\0');
    data.push_back({hexName(0x20000000 + i), label, "", "", 6});
  }
  zudtest::writeFile(token + "/index", zudtest::indexText(certificates));
  zudtest::writeFile(token + "/private.key.index", zudtest::indexText(keys));
  zudtest::writeFile(token + "/data.index", zudtest::indexText(data));
  // tokauth is made at the first login, as for a new token.
  zudtest::writeFile(home.file("zudP11.cfg"), "TOKID=Bench,TOKPATH=" + token + "\n");
  // Points zudVP11 at the same zudP11 build that is being measured. ListTool goes through it.
  zudtest::writeFile(home.file("zudVirtualP11.cfg"), std::string("P11ID=zud,P11DLL=") + zudPath() + "\n");
}

// Builds the same pairs and data objects in a SoftHSM2 token through PKCS#11 calls, in a token
// directory of this store's own.
void Store::makeSoftHsm() {
  const std::string tokens = home.file("softhsm");
  std::filesystem::create_directories(tokens);
  zudtest::writeFile(softHsmConf(), "directories.tokendir = " + tokens + "\nobjectstore.backend = file\n");
  // SOFTHSM2_CONF must name this store's file before both softhsm2-util and C_Initialize read it.
  enter();
  if (std::system("softhsm2-util --init-token --free --label Bench --pin 1234 --so-pin 5678 >/dev/null 2>&1") != 0) {
    throw std::runtime_error("softhsm2-util --init-token");
  }
  CK_FUNCTION_LIST_PTR f = functions(Module::softHsm);
  // The cached list is initialised here and finalised at the end, so each later Session can call
  // C_Initialize again.
  if (f->C_Initialize(nullptr) != CKR_OK) throw std::runtime_error("SoftHSM2 C_Initialize");
  CK_SLOT_ID slot;
  CK_SESSION_HANDLE h;
  if (!benchSlot(f, slot) ||
      f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK ||
      f->C_Login(h, CKU_USER, pin, 4) != CKR_OK) {
    throw std::runtime_error("SoftHSM2 session");
  }
  CertificateDer cert;
  EVP_PKEY* key = zudtest::testKey(0);
  // Every pair's key holds the RSA components of testKey(0), the same key that zudP11's PEM files
  // encrypt.
  std::string n = bigNumber(key, OSSL_PKEY_PARAM_RSA_N), e = bigNumber(key, OSSL_PKEY_PARAM_RSA_E),
              d = bigNumber(key, OSSL_PKEY_PARAM_RSA_D), p = bigNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
              q = bigNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2), dp = bigNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
              dq = bigNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2),
              qi = bigNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  CK_BBOOL yes = CK_TRUE;
  CK_OBJECT_CLASS certClass = CKO_CERTIFICATE, keyClass = CKO_PRIVATE_KEY, dataClass = CKO_DATA;
  CK_CERTIFICATE_TYPE x509 = CKC_X_509;
  CK_KEY_TYPE rsa = CKK_RSA;
  // Points into the string's storage. Each string must outlive the C_CreateObject call that reads
  // it.
  auto bytes = [](std::string& s) { return static_cast<CK_VOID_PTR>(&s[0]); };
  for (int i = 0; i < pairs; ++i) {
    std::string label = "pair " + std::to_string(i), id = pairId(i);
    CK_ATTRIBUTE certificate[] = {{CKA_CLASS, &certClass, sizeof certClass},
                                  {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                                  {CKA_TOKEN, &yes, sizeof yes},
                                  {CKA_LABEL, bytes(label), label.size()},
                                  {CKA_ID, bytes(id), id.size()},
                                  {CKA_SUBJECT, bytes(cert.subject), cert.subject.size()},
                                  {CKA_VALUE, bytes(cert.value), cert.value.size()}};
    CK_ATTRIBUTE privateKey[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                                 {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                 {CKA_TOKEN, &yes, sizeof yes},
                                 {CKA_PRIVATE, &yes, sizeof yes},
                                 {CKA_SIGN, &yes, sizeof yes},
                                 {CKA_LABEL, bytes(label), label.size()},
                                 {CKA_ID, bytes(id), id.size()},
                                 {CKA_MODULUS, bytes(n), n.size()},
                                 {CKA_PUBLIC_EXPONENT, bytes(e), e.size()},
                                 {CKA_PRIVATE_EXPONENT, bytes(d), d.size()},
                                 {CKA_PRIME_1, bytes(p), p.size()},
                                 {CKA_PRIME_2, bytes(q), q.size()},
                                 {CKA_EXPONENT_1, bytes(dp), dp.size()},
                                 {CKA_EXPONENT_2, bytes(dq), dq.size()},
                                 {CKA_COEFFICIENT, bytes(qi), qi.size()}};
    CK_OBJECT_HANDLE object;
    // The counts 7 and 15 are the numbers of entries in the two attribute arrays above.
    if (f->C_CreateObject(h, certificate, 7, &object) != CKR_OK ||
        f->C_CreateObject(h, privateKey, 15, &object) != CKR_OK) {
      throw std::runtime_error("SoftHSM2 C_CreateObject");
    }
  }
  // Creates the same number of data objects as makeZud: objects − 2 × pairs.
  for (int i = 0; i < objects - 2 * pairs; ++i) {
    std::string label = "data " + hexName(i), value = "value " + std::to_string(i), application = "bench";
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                           {CKA_TOKEN, &yes, sizeof yes},
                           {CKA_LABEL, bytes(label), label.size()},
                           {CKA_APPLICATION, bytes(application), application.size()},
                           {CKA_VALUE, bytes(value), value.size()}};
    CK_OBJECT_HANDLE object;
    if (f->C_CreateObject(h, data, 5, &object) != CKR_OK) throw std::runtime_error("SoftHSM2 C_CreateObject");
  }
  f->C_Finalize(nullptr);
}

// Builds each size's store once, on its first request, which comes before a timed loop. enter runs
// on every call because another size's store may have set the environment since.
Store& store(int objects) {
  static std::map<int, std::unique_ptr<Store>> stores;
  std::unique_ptr<Store>& s = stores[objects];
  if (!s) s = std::make_unique<Store>(objects);
  s->enter();
  return *s;
}

// Records the error but does not stop the loop. Later calls in the same iteration still run.
void check(benchmark::State& state, CK_RV rv, const char* what) {
  if (rv != CKR_OK) state.SkipWithError(what);
}

// An initialised module with one session on the store's token.
struct Session {
  // The Store parameter goes unused. Callers pass store(objects), whose call builds the store and
  // sets the environment before C_Initialize reads it.
  Session(benchmark::State& state, Module m, const Store&, bool login, bool readWrite = false) : f(functions(m)) {
    check(state, f->C_Initialize(nullptr), "C_Initialize");
    if (!benchSlot(f, slot)) state.SkipWithError("no token");
    check(state, f->C_OpenSession(slot, CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0), nullptr, nullptr, &h),
          "C_OpenSession");
    if (login) check(state, f->C_Login(h, CKU_USER, pin, 4), "C_Login");
  }
  // Finalising lets the next benchmark initialise the module again on another size's environment.
  ~Session() { f->C_Finalize(nullptr); }
  CK_FUNCTION_LIST_PTR f;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE h = 0;
};

// Only C_OpenSession is timed. Closing is paused so the number of open sessions stays the same
// from one iteration to the next.
void OpenSession(benchmark::State& state, Module m, int objects) {
  Session session(state, m, store(objects), false);
  for (auto _ : state) {
    CK_SESSION_HANDLE h;
    check(state, session.f->C_OpenSession(session.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h), "C_OpenSession");
    state.PauseTiming();
    session.f->C_CloseSession(h);
    state.ResumeTiming();
  }
}

// Standard error of a child goes nowhere (pkcs11-tool names its slot there).
void quiet() {
  // Runs in the child before the program starts and redirects descriptor 2 to /dev/null.
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, 2);
}

// Linux's /proc/self/exe gives the running binary, so the child runs this same program.
std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Each iteration starts a new process, so process start, module load and the first C_Initialize
// are all in the time. The child inherits the environment that store(objects) set.
void ColdStart(benchmark::State& state, Module m, int objects) {
  store(objects);
  for (auto _ : state) {
    zudtest::ProgramOutcome outcome = zudtest::runProgram(selfPath(), {"--cold-start", modulePath(m)});
    if (outcome.exitCode != 0) state.SkipWithError("the cold start failed");
  }
}

// The cold start in the child: from the load of the module to C_Login.
int coldStart(const char* path) {
  // The child exits right after C_Login, without C_Finalize. Exit code 1 marks any failed step.
  CK_FUNCTION_LIST_PTR f = functions(path);
  CK_SLOT_ID slot;
  CK_SESSION_HANDLE h;
  if (f->C_Initialize(nullptr) != CKR_OK || !benchSlot(f, slot) ||
      f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK ||
      f->C_Login(h, CKU_USER, pin, 4) != CKR_OK) {
    return 1;
  }
  return 0;
}

void FindById(benchmark::State& state, Module m, int objects) {
  Store& s = store(objects);
  Session session(state, m, s, true);
  CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
  // Searches for the last pair's key, e.g. at 10 objects pair 2 with id "…003". The search should
  // match exactly one object.
  std::string id = pairId(s.pairs - 1);
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &keyClass, sizeof keyClass}, {CKA_ID, &id[0], id.size()}};
  for (auto _ : state) {
    // Room for 4 handles, so finding more than one match shows up as a count other than 1.
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    check(state, session.f->C_FindObjectsInit(session.h, search, 2), "C_FindObjectsInit");
    check(state, session.f->C_FindObjects(session.h, found, 4, &count), "C_FindObjects");
    check(state, session.f->C_FindObjectsFinal(session.h), "C_FindObjectsFinal");
    if (count != 1) state.SkipWithError(("the key was not found: " + std::to_string(count)).c_str());
  }
}

// Creates a data object; its handle.
CK_OBJECT_HANDLE createData(benchmark::State& state, const Session& session, int serial) {
  CK_OBJECT_CLASS data = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  // The serial makes the label and value of each new object distinct.
  std::string value = "new value " + std::to_string(serial), label = "new " + std::to_string(serial);
  CK_ATTRIBUTE entries[] = {{CKA_CLASS, &data, sizeof data},
                            {CKA_TOKEN, &yes, sizeof yes},
                            {CKA_LABEL, &label[0], label.size()},
                            {CKA_VALUE, &value[0], value.size()}};
  CK_OBJECT_HANDLE object = 0;
  check(state, session.f->C_CreateObject(session.h, entries, 4, &object), "C_CreateObject");
  return object;
}

// Only the creation is timed. Destroying the object again, paused, keeps the token at N objects.
void Create(benchmark::State& state, Module m, int objects) {
  Session session(state, m, store(objects), true, true);
  int serial = 0;
  for (auto _ : state) {
    CK_OBJECT_HANDLE object = createData(state, session, ++serial);
    state.PauseTiming();
    check(state, session.f->C_DestroyObject(session.h, object), "C_DestroyObject");
    state.ResumeTiming();
  }
}

// Mirror of Create: creation is paused and only the destroy is timed.
void Destroy(benchmark::State& state, Module m, int objects) {
  Session session(state, m, store(objects), true, true);
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CK_OBJECT_HANDLE object = createData(state, session, ++serial);
    state.ResumeTiming();
    check(state, session.f->C_DestroyObject(session.h, object), "C_DestroyObject");
  }
}

std::uintmax_t fileSize(const std::string& path) {
  struct stat st {};
  // Returns 0 when the file is missing.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// Runs the store tool as a child process, through zudVP11 on zudP11's token only, so it takes no
// Module.
void ListTool(benchmark::State& state, int objects) {
  Store& s = store(objects);
  const std::string lists = s.home.file("lists");
  std::filesystem::create_directories(lists);
  for (auto _ : state) {
    zudtest::ProgramOutcome outcome =
        zudtest::runProgram(toolDir() + "/WexlGetKeyIdListTok",
                            {"-tokid", "Bench", "-tokpin", "1234", "-indexfile", s.home.file("lists.index"), "-path",
                             lists},
                            quiet);
    if (outcome.exitCode != 0) state.SkipWithError("WexlGetKeyIdListTok failed");
  }
  // Each run starts both logs afresh: their size is that of one listing.
  state.counters["trace_bytes"] = static_cast<double>(fileSize(s.home.file("zudP11.log")));
  state.counters["vtrace_bytes"] = static_cast<double>(fileSize(s.home.file("zudVirtualP11.log")));
}

void ListPkcs11Tool(benchmark::State& state, Module m, int objects) {
  store(objects);
  for (auto _ : state) {
    zudtest::ProgramOutcome outcome = zudtest::runProgram(
        "/usr/bin/pkcs11-tool", {"--module", modulePath(m), "--token-label", "Bench", "--list-objects", "--login", "--pin", "1234"},
        quiet);
    if (outcome.exitCode != 0) state.SkipWithError("pkcs11-tool failed");
  }
}

using Body = void (*)(benchmark::State&, Module, int);

struct Operation {
  const char* name;
  Body body;
  benchmark::TimeUnit unit;
  // Heavy operations get a fixed iteration count in registerAll.
  bool heavy;  // a process per iteration: few iterations
};

// ListTool is not in the table because its body takes no Module. It is registered separately.
const Operation operations[] = {
    {"OpenSession", OpenSession, benchmark::kMicrosecond, false},
    {"ColdStart", ColdStart, benchmark::kMillisecond, true},
    {"FindById", FindById, benchmark::kMicrosecond, false},
    {"Create", Create, benchmark::kMicrosecond, false},
    {"Destroy", Destroy, benchmark::kMicrosecond, false},
    {"ListPkcs11Tool", ListPkcs11Tool, benchmark::kMillisecond, true},
};

void registerAll(bool softHsm) {
  for (int objects : sizes) {
    for (const Operation& op : operations) {
      for (Module m : {Module::zud, Module::softHsm}) {
        if (m == Module::softHsm && !softHsm) continue;
        // The "Op/Module/N" names are exactly the ones printRatios looks up.
        std::string full = std::string(op.name) + "/" + moduleName(m) + "/" + std::to_string(objects);
        // Wall-clock time is used because the work of a child process does not show in this
        // process's CPU time.
        auto* b = benchmark::RegisterBenchmark(full.c_str(), op.body, m, objects)->Unit(op.unit)->UseRealTime();
        // 3 iterations above 1000 objects, i.e. only at 2989, and 5 otherwise.
        if (op.heavy) b->Iterations(objects > 1000 ? 3 : 5);
      }
    }
    std::string full = "ListTool/" + std::to_string(objects);
    benchmark::RegisterBenchmark(full.c_str(), ListTool, objects)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(objects > 1000 ? 3 : 5);
  }
}

void printRatios(const zudbench::TimingReporter& r, bool softHsm) {
  std::printf("\nzudP11 / SoftHSM2 (below 1: zudP11 is quicker)\n%-16s", "objects");
  for (int objects : sizes) std::printf("%10d", objects);
  std::printf("\n");
  auto row = [&](const std::string& label, auto value) {
    std::printf("%-16s", label.c_str());
    for (int objects : sizes) {
      // A value of 0, from a missing or zero time, prints as "-".
      double v = value(std::to_string(objects));
      if (v > 0) {
        std::printf("%10.2f", v);
      } else {
        std::printf("%10s", "-");
      }
    }
    std::printf("\n");
  };
  // Yields 0 when either time is missing, so the cell shows "-" instead of dividing by zero.
  auto ratio = [&](double a, double b) { return a > 0 && b > 0 ? a / b : 0; };
  if (softHsm) {
    for (const Operation& op : operations) {
      row(op.name, [&](const std::string& n) {
        return ratio(r.time(std::string(op.name) + "/zudP11/" + n), r.time(std::string(op.name) + "/SoftHSM2/" + n));
      });
    }
  }
  std::printf("\nWexlGetKeyIdListTok / pkcs11-tool --list-objects --login, both on zudP11\n");
  row("ListTool", [&](const std::string& n) {
    return ratio(r.time("ListTool/" + n), r.time("ListPkcs11Tool/zudP11/" + n));
  });
  std::printf("\nzudP11 at N objects / at 10 objects\n");
  for (const Operation& op : operations) {
    row(op.name, [&](const std::string& n) {
      // The 10-object column always shows 1.00 when that time exists. Larger sizes show how many
      // times slower zudP11 gets.
      return ratio(r.time(std::string(op.name) + "/zudP11/" + n), r.time(std::string(op.name) + "/zudP11/10"));
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode is checked before benchmark::Initialize sees the arguments, so "--cold-start"
  // is never reported as unrecognised.
  if (argc == 3 && std::strcmp(argv[1], "--cold-start") == 0) return coldStart(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Decided once, so registration and the ratio table agree on whether SoftHSM2 takes part.
  const bool softHsm = softHsmInstalled();
  registerAll(softHsm);
  zudbench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter, softHsm);
  benchmark::Shutdown();
  return 0;
}
