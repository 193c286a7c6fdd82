// The companions' tests: one store (a zudP11 token "Personal" with the PIN
// "quendral", reached through zudVP11) holding the two PKCS#12 files of
// the driver's data, made once per test program; the programs are run as a
// script runs them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/runtests/program_run.h"
#include "tests/support/temp_dir.h"

namespace runtests_test {

class CompanionTest : public ::testing::Test {
 protected:
  // Skips the suite when the openssl command is missing (ready() is then false).
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static bool ready() { return home_ != nullptr; }

  // A file of the data directory (the data files, pki/ with the PEM
  // certificates and keys the data was made from).
  static std::string data(const std::string& name);
  // Stores the certificate (PEM or DER file) in the token with the store library.
  static void storeCertificate(const std::string& file);
  // Writes a certificate id file for the certificate in the PEM file, as the
  // key-id list tool writes its lines; returns its path.
  static std::string certIdFile(const std::string& pemFile);
  // A fresh path in the test's own scratch directory.
  std::string scratch(const std::string& name) const { return scratch_.file(name); }

 private:
  static std::unique_ptr<zudtest::TempDir> home_;
  zudtest::TempDir scratch_;
};

}  // namespace runtests_test
