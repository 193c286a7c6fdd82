// The merged slot list and the mapping of slot ids and session handles.
#include <string>
#include <thread>
#include <vector>

#include "tests/support/token_builder.h"
#include "tests/virtual/virtual_fixture.h"

namespace zudtest {
namespace {

using VirtualSlotTest = VirtualTest;

// Ids come from one process-wide sequence; the tests look at them relative to
// the first id a listing gave.
std::vector<CK_SLOT_ID> sequence(CK_SLOT_ID first, std::vector<CK_SLOT_ID> offsets) {
  for (CK_SLOT_ID& id : offsets) id += first;
  return offsets;
}

TEST_F(VirtualSlotTest, ListingsHandOutNewIdsInModuleOrder) {
  start({Fakes::recorder, Fakes::v20});
  const std::vector<CK_SLOT_ID> first = slots();
  ASSERT_EQ(4u, first.size());
  const CK_SLOT_ID base = first[0];
  EXPECT_EQ(sequence(base, {0, 1, 2, 3}), first);
  EXPECT_EQ(sequence(base, {4, 5, 6, 7}), slots());
  CK_SLOT_INFO info;
  for (CK_SLOT_ID old : first) {
    SCOPED_TRACE(old);
    EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetSlotInfo(old, &info));
  }
  // A size query gives no new ids and leaves the last ones valid.
  CK_ULONG count = 0;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotList(CK_FALSE, nullptr, &count));
  EXPECT_EQ(4u, count);
  ASSERT_RV(CKR_OK, p11()->C_GetSlotInfo(base + 6, &info));
  EXPECT_EQ(10u, fake(Fakes::v20).lastSlot);  // the second module's first slot
  // Handles and slot ids share one sequence.
  EXPECT_EQ(base + 8, openSession(base + 7));
}

TEST_F(VirtualSlotTest, TokenPresentListsOnlySlotsWithATokenButNumbersAll) {
  start({Fakes::recorder, Fakes::v20});
  const CK_SLOT_ID base = slots()[0];
  EXPECT_EQ(sequence(base, {4, 6}), slots(CK_TRUE));
}

TEST_F(VirtualSlotTest, ShortBufferIsRefusedWithoutNewIds) {
  start({Fakes::recorder, Fakes::v20});
  const CK_SLOT_ID base = slots()[0];
  std::vector<CK_SLOT_ID> list(3);
  CK_ULONG count = 3;
  EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11()->C_GetSlotList(CK_FALSE, list.data(), &count));
  EXPECT_EQ(3u, count);
  EXPECT_RV(CKR_ARGUMENTS_BAD, p11()->C_GetSlotList(CK_FALSE, list.data(), nullptr));
  EXPECT_EQ(sequence(base, {4, 5, 6, 7}), slots());
}

TEST_F(VirtualSlotTest, OneFailingModuleFailsTheWholeListing) {
  start({Fakes::recorder, Fakes::slotListFails});
  CK_ULONG count = 0;
  EXPECT_RV(CKR_DEVICE_ERROR, p11()->C_GetSlotList(CK_FALSE, nullptr, &count));
  EXPECT_NE(std::string::npos, logAfterFinalize().find("\nC_GetSlotList: phisical C_GetSlotList return 48\n"));
}

TEST_F(VirtualSlotTest, MoreThan255SlotsAreListedInFull) {
  ::setenv("ZUD_FAKE_SLOTS", "300", 1);
  start({Fakes::recorder, Fakes::v20});
  const std::vector<CK_SLOT_ID> list = slots();
  ASSERT_EQ(600u, list.size());
  EXPECT_EQ(list.front() + 599, list.back());
  CK_SLOT_INFO info;
  ASSERT_RV(CKR_OK, p11()->C_GetSlotInfo(list.back(), &info));
  EXPECT_EQ(10u + 299, fake(Fakes::v20).lastSlot);
}

using VirtualSessionTest = VirtualTest;

TEST_F(VirtualSessionTest, SessionsReachTheModuleWithItsOwnHandle) {
  start({Fakes::recorder, Fakes::v20});
  const std::vector<CK_SLOT_ID> list = slots();
  const CK_SESSION_HANDLE first = openSession(list[1]);
  const CK_SESSION_HANDLE second = openSession(list[3]);
  EXPECT_EQ(11u, fake(Fakes::recorder).lastSlot);
  EXPECT_EQ(11u, fake(Fakes::v20).lastSlot);
  EXPECT_EQ(list.back() + 1, first);
  EXPECT_EQ(list.back() + 2, second);

  // Both modules gave out their handle 1001; each call reaches its owner.
  ASSERT_RV(CKR_OK, p11()->C_Login(second, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("1234")), 4));
  EXPECT_EQ(1001u, fake(Fakes::v20).lastSession);
  EXPECT_EQ(0u, fake(Fakes::recorder).lastSession);

  ASSERT_RV(CKR_OK, p11()->C_CloseSession(first));
  EXPECT_EQ(1001u, fake(Fakes::recorder).lastClosed);
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_CloseSession(first));
}

// The recorder fake and zudP11 with one empty token: the fake's two slots,
// then zudP11's slot 200.
class VirtualOverZudTest : public VirtualTest {
 protected:
  std::vector<CK_SLOT_ID> startWithZudToken() {
    const std::string token = home_.file("token");
    {
      TokenBuilder builder(token);
      builder.ensureIndex("index");
    }
    writeFile(home_.file("zudP11.cfg"), "TOKID=T,TOKPATH=" + token + "\n");
    start({Fakes::recorder, ZUD_MODULE_PATH});
    return slots();
  }
};

// C_GetSessionInfo names the slot by the virtual id the application opened
// the session on, not by the module's own id.
TEST_F(VirtualOverZudTest, SessionInfoNamesTheVirtualSlot) {
  const std::vector<CK_SLOT_ID> list = startWithZudToken();
  ASSERT_EQ(3u, list.size());
  ASSERT_NE(200u, list[2]);
  CK_SESSION_INFO info{};
  ASSERT_RV(CKR_OK, p11()->C_GetSessionInfo(openSession(list[2]), &info));
  EXPECT_EQ(list[2], info.slotID);
  EXPECT_EQ(CKS_RO_PUBLIC_SESSION, info.state);
}

TEST_F(VirtualSessionTest, IdsOfTheWrongKindAndZeroDoNotResolve) {
  start({Fakes::recorder});
  const std::vector<CK_SLOT_ID> list = slots();
  const CK_SESSION_HANDLE session = openSession(list[0]);
  CK_SESSION_INFO sessionInfo;
  CK_SLOT_INFO slotInfo;
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetSessionInfo(list[0], &sessionInfo));
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetSlotInfo(session, &slotInfo));
  // 0 marks a free pair; it must not reach the module as a session.
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_CloseSession(0));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_Logout(0));
  EXPECT_EQ(0, fake(Fakes::recorder).closeCalls);
  const std::string text = logAfterFinalize();
  EXPECT_NE(std::string::npos, text.find(".... returns CKR_SESSION_HANDLE_INVALID\n"));
  EXPECT_NE(std::string::npos, text.find(".... returns CKR_SLOT_ID_INVALID\n"));
}

TEST_F(VirtualSessionTest, AFullSessionTableClosesTheNewSessionAndSaysSo) {
  start({Fakes::recorder});
  const CK_SLOT_ID slot = slots()[0];
  for (int i = 0; i < 256; ++i) ASSERT_NE(0u, openSession(slot)) << i;
  CK_SESSION_HANDLE session = 0;
  EXPECT_RV(CKR_SESSION_COUNT, p11()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
  const FakeState& state = fake(Fakes::recorder);
  EXPECT_EQ(1001u + 256, state.lastClosed);  // the 257th session of the module
  EXPECT_EQ(256, state.openSessions);
  // A closed session frees its pair.
  ASSERT_RV(CKR_OK, p11()->C_CloseSession(slot + 2));  // the first session
  EXPECT_NE(0u, openSession(slot));
}

// C_CloseAllSessions unmaps the sessions of its slot: zudP11 gives a closed
// session's handle to the next session it opens, which an old virtual
// handle must not reach. The sessions of another slot stay.
TEST_F(VirtualOverZudTest, CloseAllSessionsUnmapsEverySessionOfTheSlot) {
  const std::vector<CK_SLOT_ID> list = startWithZudToken();
  ASSERT_EQ(3u, list.size());
  const CK_SESSION_HANDLE elsewhere = openSession(list[0]);
  const std::vector<CK_SESSION_HANDLE> old = {openSession(list[2]), openSession(list[2])};
  ASSERT_RV(CKR_OK, p11()->C_CloseAllSessions(list[2]));
  const CK_SESSION_HANDLE fresh = openSession(list[2]);
  ASSERT_NE(0u, fresh);
  CK_SESSION_INFO info{};
  for (CK_SESSION_HANDLE handle : old) {
    SCOPED_TRACE(handle);
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetSessionInfo(handle, &info));
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_CloseSession(handle));
  }
  EXPECT_RV(CKR_OK, p11()->C_GetSessionInfo(fresh, &info));
  EXPECT_RV(CKR_OK, p11()->C_CloseSession(elsewhere));
  EXPECT_EQ(1001u, fake(Fakes::recorder).lastClosed);
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_CloseAllSessions(1000));
  EXPECT_NE(std::string::npos, logAfterFinalize().find("C_CloseAllSessions returns 0\n"));
}

// Threads opening and closing sessions at once keep the table whole: every
// session opened is mapped once and closed once.
TEST_F(VirtualSessionTest, ConcurrentSessionsKeepTheTableWhole) {
  start({Fakes::recorder, Fakes::v20});
  const std::vector<CK_SLOT_ID> list = slots();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        CK_SESSION_HANDLE session = 0;
        if (p11()->C_OpenSession(list[t % list.size()], CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK ||
            p11()->C_CloseSession(session) != CKR_OK) {
          ADD_FAILURE() << "thread " << t << " round " << i;
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, fake(Fakes::recorder).openSessions);
  EXPECT_EQ(0, fake(Fakes::v20).openSessions);
}

}  // namespace
}  // namespace zudtest
