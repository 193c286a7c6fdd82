// A token with a certificate, its key pair and a data object, logged in on
// one session: the ground for calls with hostile arguments.
#pragma once

#include <functional>
#include <string>

#include "tests/module/object_fixture.h"

namespace zudtest {

// Runs `calls` in a child process that is killed after `seconds`; the
// result is what it reports ("" for success), or that it did not return.
std::string withinSeconds(unsigned seconds, const std::function<std::string()>& calls);

class HostileTest : public ObjectTest {
 protected:
  static constexpr const char* pin = "1234";

  // Builds the token, opens a session and logs in.
  void SetUp() override;

  EVP_PKEY* key_ = nullptr;
  CK_SESSION_HANDLE session_ = 0;
  CK_OBJECT_HANDLE privateKey_ = 0;
  CK_OBJECT_HANDLE publicKey_ = 0;
  CK_OBJECT_HANDLE certificate_ = 0;
  CK_OBJECT_HANDLE data_ = 0;
};

}  // namespace zudtest
