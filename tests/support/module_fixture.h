// Loads the built module as an application does and gives each test a fresh
// ZUDP11PATH directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/ck_names.h"
#include "include/cryptoki.h"
#include "tests/support/temp_dir.h"

namespace zudtest {

// A module loaded with dlopen; unloaded with the owner.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  void* symbol(const char* name) const;
  CK_FUNCTION_LIST_PTR functions() const { return functions_; }

 private:
  void* library_ = nullptr;
  CK_FUNCTION_LIST_PTR functions_ = nullptr;
};

// The module under test: the path comes from ZUD_MODULE, or the build's.
LoadedModule& moduleUnderTest();

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CK_FUNCTION_LIST_PTR p11() const { return moduleUnderTest().functions(); }
  std::string logPath() const { return home_.file("zudP11.log"); }
  std::string log() const { return readFile(logPath()); }

  TempDir home_;  // ZUDP11PATH
};

}  // namespace zudtest

// Compares Cryptoki return values and prints their names on failure.
#define EXPECT_RV(expected, call) EXPECT_PRED_FORMAT2(::zudtest::rvEqual, expected, call)
#define ASSERT_RV(expected, call) ASSERT_PRED_FORMAT2(::zudtest::rvEqual, expected, call)

namespace zudtest {
inline ::testing::AssertionResult rvEqual(const char* expectedText, const char* callText, CK_RV expected,
                                          CK_RV actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << callText << " returned " << zud::ckrName(actual) << ", expected "
                                       << zud::ckrName(expected) << " (" << expectedText << ")";
}
}  // namespace zudtest
