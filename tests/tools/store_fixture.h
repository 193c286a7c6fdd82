// A store for the store tools: a temporary ZUDP11PATH whose zudVP11
// configuration names zudP11 and/or SoftHSM2, tokens on them, and test
// certificates and PKCS#12 files made by the openssl command.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zudtest {

// Which Cryptoki module holds the tokens of a flow.
enum class StoreKind { zudP11, softHsm };
inline void PrintTo(StoreKind kind, std::ostream* out) { *out << (kind == StoreKind::zudP11 ? "zudP11" : "SoftHSM2"); }

// The PKCS#12 files of the tests, made once: "user.p12" (a user certificate
// issued by "Test CA", with the CA certificate) and "solo.p12" (a
// self-signed certificate), both with the password "secret"; the keys as
// "user.key" and "solo.key".
class TestPki {
 public:
  static const TestPki& get();
  std::string file(const std::string& name) const { return directory_.file(name); }

 private:
  TestPki();
  TempDir directory_;
};

constexpr const char* softHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
bool softHsmInstalled();
bool commandInstalled(const std::string& command);

class ToolStoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A token with that label on the module (zudP11: an empty directory whose
  // first login sets the PIN; SoftHSM2: a token initialised with PIN 1234).
  void addToken(StoreKind kind, const std::string& label);
  // Writes zudVirtualP11.cfg naming the modules of the tokens added.
  void configureVirtual();

  std::string file(const std::string& name) const { return home_.file(name); }
  std::string zudTokenDirectory(const std::string& label) const { return home_.file("zud-" + label); }

  TempDir home_;

 private:
  std::vector<std::string> zudTokens_;
  bool softHsm_ = false;
};

// The lines of an openssl command's output that hold `pattern`.
int countInOutput(const std::string& command, const std::string& pattern);
// The whole output of a shell command.
std::string commandOutput(const std::string& command);

}  // namespace zudtest
