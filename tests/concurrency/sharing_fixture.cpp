/*
 * Implements the shared-token fixture: makeToken lays out and lists one token, and startChild
 * forks a child that finalizes what it inherited and starts the module again, so each child loads
 * the token as a new process would. inChild and waitChild turn the child's end into one number:
 * its exit code, or a negative signal. A gate file in the fixture's home lets children wait until
 * the test opens it. The remaining helpers wrap single Cryptoki calls with fixed templates and
 * report failure as 0 or as the call's result.
 */
#include "tests/concurrency/sharing_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zudtest {

void SharingTest::makeToken(const std::function<void(TokenBuilder&)>& build) {
  {
    // The braces destroy the builder before the module is configured and started.
    TokenBuilder token(tokenDir("t"));
    token.ensureIndex("index");
    build(token);
  }
  configure({{"T", tokenDir("t")}});
  // Slot 200 must be the only slot listed, or the test stops here.
  ASSERT_EQ(std::vector<CK_SLOT_ID>{200}, initializeAndList());
}

pid_t SharingTest::startChild(const std::function<int()>& work) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  p11()->C_Finalize(nullptr);  // what the parent had started is not this process's
  CK_SLOT_ID ids[4];
  CK_ULONG count = 4;
  // Exit code 100 marks a module that would not start, so it is kept apart from work's own codes.
  if (p11()->C_Initialize(nullptr) != CKR_OK || p11()->C_GetSlotList(CK_TRUE, ids, &count) != CKR_OK) ::_exit(100);
  ::_exit(work());
}

int SharingTest::waitChild(pid_t pid) {
  int status = 0;
  // -1000 stands for a failed wait, beyond the range of exit codes and of -signal.
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  // A killed child gives minus its signal: SIGKILL gives -9.
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

int SharingTest::inChild(const std::function<int()>& work) { return waitChild(startChild(work)); }

void SharingTest::waitAtGate() const {
  while (!fileExists(home_.file("gate"))) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void SharingTest::openGate() const { writeFile(home_.file("gate"), ""); }

CK_RV SharingTest::setPin(CK_SESSION_HANDLE h, const std::string& oldPin, const std::string& newPin) {
  // C_SetPIN takes non-const pointers, so the PINs are copied into local strings first.
  std::string o = oldPin, n = newPin;
  return p11()->C_SetPIN(h, reinterpret_cast<CK_UTF8CHAR_PTR>(&o[0]), o.size(),
                         reinterpret_cast<CK_UTF8CHAR_PTR>(&n[0]), n.size());
}

std::vector<CK_OBJECT_HANDLE> SharingTest::find(CK_SESSION_HANDLE h, CK_OBJECT_CLASS objectClass) {
  CK_ATTRIBUTE match{CKA_CLASS, &objectClass, sizeof objectClass};
  std::vector<CK_OBJECT_HANDLE> found;
  // A failed init gives an empty list, the same as a search that finds nothing.
  if (p11()->C_FindObjectsInit(h, &match, 1) != CKR_OK) return found;
  CK_OBJECT_HANDLE batch[16];
  CK_ULONG n = 0;
  while (p11()->C_FindObjects(h, batch, 16, &n) == CKR_OK && n > 0) found.insert(found.end(), batch, batch + n);
  // Called after every successful init, so the session is left with no search active.
  p11()->C_FindObjectsFinal(h);
  return found;
}

CK_OBJECT_HANDLE SharingTest::createData(CK_SESSION_HANDLE h, const std::string& value) {
  CK_OBJECT_CLASS objectClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  std::string label = "data " + value;
  CK_ATTRIBUTE attributes[] = {
      {CKA_CLASS, &objectClass, sizeof objectClass},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_LABEL, &label[0], label.size()},
      {CKA_VALUE, const_cast<char*>(value.data()), value.size()},
  };
  CK_OBJECT_HANDLE object = 0;
  if (p11()->C_CreateObject(h, attributes, 4, &object) != CKR_OK) return 0;
  return object;
}

CK_RV SharingTest::generateKeyPair(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE* privateKey) {
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG bits = 1024;
  // The public exponent 65537, big-endian.
  CK_BYTE exponent[] = {1, 0, 1};
  CK_BBOOL yes = CK_TRUE;
  char label[] = "pair";
  CK_ATTRIBUTE publicTemplate[] = {
      {CKA_MODULUS_BITS, &bits, sizeof bits},
      {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_LABEL, label, sizeof label - 1},
  };
  CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, sizeof yes}, {CKA_SIGN, &yes, sizeof yes}};
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  CK_RV rv = p11()->C_GenerateKeyPair(h, &mechanism, publicTemplate, 4, privateTemplate, 2, &pub, &priv);
  // Written even when the call fails; priv starts at 0, so the caller sees 0 unless the module
  // filled it in.
  if (privateKey) *privateKey = priv;
  return rv;
}

int exitCodeOf(CK_RV rv) {
  switch (rv) {
    case CKR_OK: return 0;
    case CKR_PIN_INCORRECT: return 1;
    case CKR_USER_NOT_LOGGED_IN: return 2;
    default: return 3;
  }
}

}  // namespace zudtest
