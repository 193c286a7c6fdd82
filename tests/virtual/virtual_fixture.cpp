/*
 * Implements the VirtualTest fixture. Each test points ZUDP11PATH at its own temporary home,
 * writes zudVirtualP11.cfg there, and drives the single process-wide zudVP11 instance through its
 * function list. start has to follow any writing of configuration files, because C_Initialize is
 * what reads them. TearDown finalizes and clears the environment so the next test starts fresh.
 * fake opens a fake module a second time to reach the state it records.
 */
#include "tests/virtual/virtual_fixture.h"

#include <cstdlib>
#include <stdexcept>

namespace zudtest {

const char* const Fakes::recorder = ZUD_FAKE_RECORDER;
const char* const Fakes::refusesLocking = ZUD_FAKE_REFUSES_LOCKING;
const char* const Fakes::v20 = ZUD_FAKE_V20;
const char* const Fakes::v30 = ZUD_FAKE_V30;
const char* const Fakes::slotListFails = ZUD_FAKE_SLOT_LIST_FAILS;
const char* const Fakes::exportsOnly = ZUD_FAKE_EXPORTS_ONLY;
const char* const Fakes::noInitialize = ZUD_FAKE_NO_INITIALIZE;

// Kept loaded until the process ends, as applications keep it: the named
// locks that zudVP11 made for its modules live as long as the process.
LoadedModule& virtualModule() {
  static auto* module = new LoadedModule(ZUD_VIRTUAL_MODULE_PATH);
  return *module;
}

void VirtualTest::SetUp() { ::setenv("ZUDP11PATH", home_.path().c_str(), 1); }

void VirtualTest::TearDown() {
  // The result is ignored, so a test that already finalized through logAfterFinalize tears down
  // the same way.
  p11()->C_Finalize(nullptr);
  ::unsetenv("ZUDP11PATH");
  ::unsetenv("ZUD_FAKE_SLOTS");
}

void VirtualTest::writeConfig(const std::string& content) const { writeFile(home_.file("zudVirtualP11.cfg"), content); }

void VirtualTest::configure(const std::vector<std::string>& modules) const {
  std::string content;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // For {"a.so", "b.so"} this writes "P11ID=module0,P11DLL=a.so" and
    // "P11ID=module1,P11DLL=b.so", one per line, with ids following list order.
    content += "P11ID=module" + std::to_string(i) + ",P11DLL=" + modules[i] + "\n";
  }
  writeConfig(content);
}

void VirtualTest::start(const std::vector<std::string>& modules) {
  configure(modules);
  ASSERT_RV(CKR_OK, p11()->C_Initialize(nullptr));
}

std::vector<CK_SLOT_ID> VirtualTest::slots(CK_BBOOL tokenPresent) {
  CK_ULONG count = 0;
  // The first call has a null buffer and only asks for the count. The second call fills the
  // vector, and resize trims it if that call reports fewer slots.
  EXPECT_RV(CKR_OK, p11()->C_GetSlotList(tokenPresent, nullptr, &count));
  std::vector<CK_SLOT_ID> list(count);
  EXPECT_RV(CKR_OK, p11()->C_GetSlotList(tokenPresent, list.data(), &count));
  list.resize(count);
  return list;
}

CK_SESSION_HANDLE VirtualTest::openSession(CK_SLOT_ID slot) {
  CK_SESSION_HANDLE session = 0;
  EXPECT_RV(CKR_OK, p11()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
  return session;
}

FakeState& VirtualTest::fake(const char* path) {
  // The library stays open in probes_ for the fixture's lifetime, which keeps the returned
  // reference into it valid.
  probes_.push_back(std::make_unique<zud::SharedLibrary>(path));
  auto state = reinterpret_cast<FakeStateFunction>(probes_.back()->symbol("fakeState"));
  if (!state) throw std::runtime_error(std::string("no fakeState in ") + path);
  return *state();
}

}  // namespace zudtest
