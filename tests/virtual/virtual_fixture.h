// zudVP11 loaded with dlopen, as applications use it, with a fresh
// ZUDP11PATH per test and the fake modules at hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/shared_library.h"
#include "tests/fakes/fake_state.h"
#include "tests/support/module_fixture.h"

namespace zudtest {

// Paths of the built fakes.
struct Fakes {
  static const char* const recorder;
  static const char* const refusesLocking;
  static const char* const v20;
  static const char* const v30;
  static const char* const slotListFails;
  static const char* const exportsOnly;
  static const char* const noInitialize;
};

LoadedModule& virtualModule();

class VirtualTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CK_FUNCTION_LIST_PTR p11() const { return virtualModule().functions(); }
  // The log after C_Finalize, whose own lines it then holds too.
  std::string logAfterFinalize() const {
    p11()->C_Finalize(nullptr);
    return readFile(home_.file("zudVirtualP11.log"));
  }

  // Writes zudVirtualP11.cfg as given, or one line per module path.
  void writeConfig(const std::string& content) const;
  void configure(const std::vector<std::string>& modules) const;
  // Configures the modules and initialises zudVP11.
  void start(const std::vector<std::string>& modules);

  // The merged slot list (asserting success).
  std::vector<CK_SLOT_ID> slots(CK_BBOOL tokenPresent = CK_FALSE);
  CK_SESSION_HANDLE openSession(CK_SLOT_ID slot);

  // The record of a fake, loaded by this test as well (the same library
  // instance as zudVP11's while both hold it).
  FakeState& fake(const char* path);

  TempDir home_;  // ZUDP11PATH

 private:
  std::vector<std::unique_ptr<zud::SharedLibrary>> probes_;
};

}  // namespace zudtest
