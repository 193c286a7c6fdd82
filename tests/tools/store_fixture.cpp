/*
 * Builds the test environment for the store tools: a PKI made once by running the openssl command
 * in a temporary directory, and per-test configuration files in the fixture's home directory,
 * which SetUp exports as ZUDP11PATH. addToken writes the zudP11 token list or the SoftHSM2
 * configuration and then calls configureVirtual, so zudVirtualP11.cfg names exactly the modules
 * that have tokens at that point. commandOutput and countInOutput run shell commands and read what
 * they print.
 */
#include "tests/tools/store_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/tools/tool_runner.h"

namespace zudtest {
TestPki::TestPki() {
  // Every step is prefixed with a cd into the temporary directory, so the relative file names the
  // openssl commands write land there; the path is single-quoted so spaces in it survive the
  // shell.
  const std::string d = "cd '" + directory_.path() + "' && ";
  const std::string quiet = " >/dev/null 2>&1";
  const char* const steps[] = {
      ("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/CN=Test CA' -days 2 "
       "-addext basicConstraints=critical,CA:TRUE"),
      "openssl req -newkey rsa:2048 -nodes -keyout user.key -out user.csr -subj '/CN=Test User'",
      "openssl x509 -req -in user.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out user.pem -days 2",
      "openssl pkcs12 -export -inkey user.key -in user.pem -certfile ca.pem -out user.p12 -passout pass:secret",
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout solo.key -out solo.pem -subj '/CN=Solo' -days 2",
      "openssl pkcs12 -export -inkey solo.key -in solo.pem -out solo.p12 -passout pass:secret",
  };
  // A failed step is reported but the loop goes on, so later steps that need its files fail too
  // and each is reported.
  for (const char* step : steps) {
    if (shell(d + step + quiet) != 0) ADD_FAILURE() << "failed: " << step;
  }
}

const TestPki& TestPki::get() {
  // A function-local static is built on the first call only, so the keys and PKCS#12 files are
  // made once per test program and shared by every test.
  static const TestPki pki;
  return pki;
}

bool commandInstalled(const std::string& command) {
  return shell("command -v " + command + " >/dev/null 2>&1") == 0;
}

bool softHsmInstalled() { return commandInstalled("softhsm2-util") && fileExists(softHsmModule); }

void ToolStoreTest::SetUp() {
  ::setenv("ZUDP11PATH", home_.path().c_str(), 1);
  ::unsetenv("KESTRUNE_MODULE");
  // The skip comes after setenv, so ZUDP11PATH is already set; TearDown unsets it either way.
  if (!commandInstalled("openssl")) GTEST_SKIP() << "the openssl command is not installed";
}

void ToolStoreTest::TearDown() {
  ::unsetenv("ZUDP11PATH");
  ::unsetenv("SOFTHSM2_CONF");
}

void ToolStoreTest::addToken(StoreKind kind, const std::string& label) {
  if (kind == StoreKind::zudP11) {
    std::filesystem::create_directories(zudTokenDirectory(label));
    zudTokens_.push_back(label);
    std::string config;
    // The file is rebuilt from every label added so far, so tokens added earlier stay configured;
    // two labels give two TOKID lines.
    for (const std::string& token : zudTokens_) config += "TOKID=" + token + ",TOKPATH=" + zudTokenDirectory(token) + "\n";
    writeFile(home_.file("zudP11.cfg"), config);
  } else {
    const std::string tokens = home_.file("softhsm-tokens");
    std::filesystem::create_directories(tokens);
    writeFile(home_.file("softhsm2.conf"), "directories.tokendir = " + tokens + "\nobjectstore.backend = file\n");
    ::setenv("SOFTHSM2_CONF", home_.file("softhsm2.conf").c_str(), 1);
    ASSERT_EQ(0, shell("softhsm2-util --init-token --free --label '" + label +
                       "' --pin 1234 --so-pin 5678 >/dev/null 2>&1"));
    softHsm_ = true;
  }
  configureVirtual();
}

void ToolStoreTest::configureVirtual() {
  std::string config;
  // One zud entry no matter how many zudP11 tokens exist, since they are listed in zudP11.cfg
  // rather than here.
  if (!zudTokens_.empty()) config += std::string("P11ID=zud,P11DLL=") + ZUD_MODULE_PATH + "\n";
  if (softHsm_) config += std::string("P11ID=softhsm,P11DLL=") + softHsmModule + "\n";
  writeFile(home_.file("zudVirtualP11.cfg"), config);
}

std::string commandOutput(const std::string& command) {
  std::string output;
  // If popen fails the result is an empty string, and the command's exit status is not looked at.
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

int countInOutput(const std::string& command, const std::string& pattern) {
  const std::string output = commandOutput(command);
  int count = 0;
  // The search restarts one byte after each match, so overlapping matches count: "aa" is found
  // twice in "aaa".
  for (std::size_t at = output.find(pattern); at != std::string::npos; at = output.find(pattern, at + 1)) ++count;
  return count;
}

}  // namespace zudtest
