/*
 * Builds the hostile tests' token, with a self-signed certificate, its key pair, a public key and
 * a data object, then opens a session and logs in. withinSeconds runs a batch of calls in a forked
 * child under an alarm, so a call that hangs fails one test instead of stalling the whole run.
 */
#include "tests/hostile/hostile_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/rsa_check.h"

namespace zudtest {

std::string withinSeconds(unsigned seconds, const std::function<std::string()>& calls) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // The fork means the alarm kills only the child.
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(seconds);
    std::string message = calls();
    ssize_t ignored = ::write(fds[1], message.data(), message.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Any fatal signal is reported as a timeout. A normal exit returns the child's message, where ""
  // means success.
  if (WIFSIGNALED(status)) return "did not return within " + std::to_string(seconds) + " s";
  return message;
}

void HostileTest::SetUp() {
  ObjectTest::SetUp();
  key_ = testKey(0);
  makeToken([this](TokenBuilder& token) {
    X509Ptr certificate = makeCertificate("signer", "signer", key_, key_);
    token.addCertificate(certificate.get(), "signer");
    token.addPrivateKey(key_, pin, "signer");
    token.addPublicKey(key_, "signer");
    token.addData("some data", "note");
  });
  session_ = openSession(200);
  ASSERT_RV(CKR_OK, login(session_, pin));
  ASSERT_TRUE(findKeyPair(p11(), session_, privateKey_, publicKey_));
  certificate_ = onlyOfClass(session_, CKO_CERTIFICATE);
  data_ = onlyOfClass(session_, CKO_DATA);
}

}  // namespace zudtest
