// zudVP11 configured with itself: the entry is refused like a module that
// cannot be loaded, and the others work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hostile/hostile_fixture.h"
#include "tests/support/module_fixture.h"

namespace zudtest {
namespace {

class VirtualSelfTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZUDP11PATH", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZUDP11PATH"); }

  // C_Initialize of zudVP11 with these module paths, in a child; what it
  // reports: the slot count after a successful initialisation.
  std::string initializeWith(const std::vector<std::string>& modules) {
    std::string config;
    int n = 0;
    for (const std::string& m : modules) config += "P11ID=M" + std::to_string(n++) + ",P11DLL=" + m + "\n";
    writeFile(home_.file("zudVirtualP11.cfg"), config);
    writeFile(home_.file("zudP11.cfg"), "TOKID=T,TOKPATH=" + home_.file("t") + "\n");
    return withinSeconds(20, [] {
      LoadedModule module(ZUD_VIRTUAL_MODULE_PATH);
      CK_FUNCTION_LIST_PTR p11 = module.functions();
      if (!p11) return std::string("no function list");
      CK_RV rv = p11->C_Initialize(nullptr);
      if (rv != CKR_OK) return std::string("C_Initialize: ") + zud::ckrName(rv);
      CK_ULONG count = 0;
      rv = p11->C_GetSlotList(CK_FALSE, nullptr, &count);
      p11->C_Finalize(nullptr);
      if (rv != CKR_OK) return std::string("C_GetSlotList: ") + zud::ckrName(rv);
      return "slots " + std::to_string(count);
    });
  }

  TempDir home_;
};

TEST_F(VirtualSelfTest, ItselfIsRefusedAndTheOtherModulesWork) {
  EXPECT_EQ("slots 0", initializeWith({ZUD_VIRTUAL_MODULE_PATH}));
  EXPECT_EQ("slots 1", initializeWith({ZUD_MODULE_PATH, ZUD_VIRTUAL_MODULE_PATH}));
  EXPECT_EQ("slots 1", initializeWith({ZUD_VIRTUAL_MODULE_PATH, ZUD_MODULE_PATH}));
  EXPECT_NE(std::string::npos, readFile(home_.file("zudVirtualP11.log")).find("is this module itself, skip it"));
}

TEST_F(VirtualSelfTest, ACopyOfItselfThatLoadsItBackDoesNotHang) {
  const std::string copy = home_.file("libcopy.so");
  writeFile(copy, readFile(ZUD_VIRTUAL_MODULE_PATH));
  // The copy is a module of its own: it offers zudP11's slot once more,
  // and refuses only itself; its call back into this zudVP11 is refused.
  EXPECT_EQ("slots 2", initializeWith({copy, ZUD_MODULE_PATH, ZUD_VIRTUAL_MODULE_PATH}));
}

// A module whose list does not name its own C_GetFunctionList is bound by
// looking each function up by name; the table so filled must be read back
// as written, also in an optimised build.
TEST_F(VirtualSelfTest, AModuleBoundByNameWorks) {
  EXPECT_EQ("slots 2", initializeWith({ZUD_FAKE_FOREIGN_LIST}));
}

}  // namespace
}  // namespace zudtest
