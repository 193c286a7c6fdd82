/*
 * Sets up the C_ fuzzer's environment and keeps a snapshot of its token, so every input can start
 * from the same files. setUp makes a fresh temporary home, points ZUDP11PATH at it and writes both
 * configuration files. It then loads both libraries and builds the token through the direct
 * module's own calls. makeToken records each file of the token directory in pristine. restoreToken
 * deletes any file missing from that map and rewrites the rest, so it needs setUp to have run
 * first.
 */
#include "fuzz/p11_environment.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace zudfuzz {

CK_FUNCTION_LIST_PTR direct = nullptr;
CK_FUNCTION_LIST_PTR multiplexer = nullptr;

namespace {

std::string home;
std::string tokenDir;
// Filled once, at the end of makeToken; restoreToken treats any name missing here as a file an
// input made.
std::map<std::string, std::string> pristine;  // token file name -> content

// Token files are written owner-only unless a mode is given.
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

// Every entry of the token directory but . and ..; a directory that cannot be opened gives an
// empty list.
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

}  // namespace

// Two passes: files an input created are removed first, then each snapshot file is rewritten
// whole, which also brings back files an input deleted or changed.
void restoreToken() {
  for (const std::string& name : tokenFiles()) {
    if (!pristine.count(name)) ::unlink((tokenDir + "/" + name).c_str());
  }
  for (const auto& [name, content] : pristine) writeFile(tokenDir + "/" + name, content);
}

namespace {

CK_FUNCTION_LIST_PTR load(const char* path) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // No input can run without both modules, so any failure to load one, or to get its function
  // list, aborts the process.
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
  // The token is built in one C_Initialize to C_Finalize cycle, so no session is open when its
  // files are read below; any failing step aborts.
  if (p->C_Initialize(nullptr) != CKR_OK || p->C_GetSlotList(CK_FALSE, &slot, &count) != CKR_OK ||
      p->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h) != CKR_OK ||
      p->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("1234")), 4) != CKR_OK ||
      p->C_GenerateKeyPair(h, &generate, publicTemplate, 3, privateTemplate, 2, &publicKey, &privateKey) != CKR_OK ||
      p->C_CreateObject(h, dataTemplate, 4, &data) != CKR_OK || p->C_Finalize(nullptr) != CKR_OK) {
    std::abort();
  }
  for (const std::string& name : tokenFiles()) pristine[name] = readFile(tokenDir + "/" + name);
}

}  // namespace

void setUp() {
  char pattern[] = "/tmp/zud-p11-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  home = pattern;
  // The whole temporary home, token included, is removed when the process exits.
  std::atexit([] { std::system(("rm -rf " + home).c_str()); });
  tokenDir = home + "/token";
  ::mkdir(tokenDir.c_str(), 0700);
  ::setenv("ZUDP11PATH", home.c_str(), 1);
  writeFile(home + "/zudP11.cfg", "TOKID=Fuzz,TOKPATH=" + tokenDir + "\n");
  writeFile(home + "/zudVirtualP11.cfg", "P11ID=zud,P11DLL=" ZUD_MODULE_PATH "\n");
  // The direct module is loaded first because makeToken drives it, so the token exists before the
  // first input runs.
  direct = load(ZUD_MODULE_PATH);
  multiplexer = load(ZUD_VIRTUAL_MODULE_PATH);
  makeToken();
}

}  // namespace zudfuzz
