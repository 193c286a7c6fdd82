// Forwarded calls: what reaches the module and what comes back.
#include <string>
#include <vector>

#include "tests/virtual/virtual_fixture.h"

namespace zudtest {
namespace {

using VirtualForwardingTest = VirtualTest;

// `C_Login` takes a non-const `CK_UTF8CHAR` pointer, so the literal's constness is cast away.
CK_UTF8CHAR_PTR pin(const char* text) { return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text)); }

TEST_F(VirtualForwardingTest, LoginResultComesBackUnchangedAndThePinStaysOutOfTheLog) {
  start({Fakes::recorder});
  const CK_SESSION_HANDLE session = openSession(slots()[0]);
  // 9876 makes the fake answer `CKR_PIN_INCORRECT`, which reaches the caller unchanged.
  EXPECT_RV(CKR_PIN_INCORRECT, p11()->C_Login(session, CKU_USER, pin("9876"), 4));
  // The fake saw its own session handle 1001, not the virtual handle returned by `openSession`.
  EXPECT_EQ(1001u, fake(Fakes::recorder).lastSession);
  EXPECT_RV(CKR_OK, p11()->C_Login(session, CKU_USER, pin("1234"), 4));
  const std::string text = logAfterFinalize();
  EXPECT_NE(std::string::npos,
            text.find("\nC_Login: login " + std::string(Fakes::recorder) + " module returns rc = 160\n"));
  EXPECT_EQ(std::string::npos, text.find("9876"));
  EXPECT_EQ(std::string::npos, text.find("1234"));
}

// What the caller was told, whether the module behind answered or zudVP11
// itself, closes the trace of each call with the call's arguments.
TEST_F(VirtualForwardingTest, EveryAnswerIsTracedByNameWithTheCallsArguments) {
  start({Fakes::recorder});
  const CK_SESSION_HANDLE session = openSession(slots()[0]);
  const std::string s = std::to_string(session);
  EXPECT_RV(CKR_PIN_INCORRECT, p11()->C_Login(session, CKU_USER, pin("9876"), 4));
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  // session+100 maps to no session, so zudVP11 answers for itself, and that answer is traced too.
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_SignInit(session + 100, &mechanism, 7));
  CK_ULONG count = 0;
  EXPECT_RV(CKR_OK, p11()->C_GetSlotList(CK_FALSE, nullptr, &count));
  const std::string text = logAfterFinalize();
  // The session handle is printed as a number and `CKU_USER` as 1. A non-null pointer is printed
  // as "ptr", a null one as NULL, and a mechanism by its name.
  for (const std::string& line :
       {"\tC_Login(" + s + ", 1, ptr, 4) returns CKR_PIN_INCORRECT\n",
        "\tC_SignInit(" + std::to_string(session + 100) + ", CKM_RSA_PKCS, 7) returns CKR_SESSION_HANDLE_INVALID\n",
        std::string("\tC_GetSlotList(0, NULL, ptr) returns CKR_OK\n")}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\nnot in\n" << text;
  }
  EXPECT_EQ(std::string::npos, text.find("9876"));
}

TEST_F(VirtualForwardingTest, ObjectHandlesPassThroughUntranslated) {
  start({Fakes::recorder, Fakes::v20});
  const std::vector<CK_SLOT_ID> list = slots();
  // `list[0]` is the recorder's first slot and `list[2]` the v20 fake's first slot. Each module
  // returns object handles 1 and 2, and the caller gets them as they are.
  for (CK_SLOT_ID slot : {list[0], list[2]}) {
    SCOPED_TRACE(slot);
    const CK_SESSION_HANDLE session = openSession(slot);
    CK_OBJECT_HANDLE found[4] = {};
    CK_ULONG count = 0;
    ASSERT_RV(CKR_OK, p11()->C_FindObjects(session, found, 4, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(1u, found[0]);
    EXPECT_EQ(2u, found[1]);
  }
}

TEST_F(VirtualForwardingTest, SignGetsTheModulesHandleAndItsOutputComesBack) {
  start({Fakes::recorder});
  const CK_SESSION_HANDLE session = openSession(slots()[1]);
  CK_BYTE data[20] = {};
  CK_SESSION_HANDLE signature = 0;
  CK_ULONG length = sizeof signature;
  // The signature buffer is a `CK_SESSION_HANDLE`, so the bytes the recorder writes can be
  // compared as a handle.
  ASSERT_RV(CKR_OK, p11()->C_Sign(session, data, sizeof data, reinterpret_cast<CK_BYTE_PTR>(&signature), &length));
  // The recorder writes out the handle it was called with, which proves C_Sign reached it with its
  // own 1001.
  EXPECT_EQ(1001u, signature);
  EXPECT_EQ(sizeof signature, length);
  EXPECT_NE(std::string::npos, logAfterFinalize().find("\nC_Sign: reading on " + std::string(Fakes::recorder) +
                                                       " module returns rc = 0\n"));
}

TEST_F(VirtualForwardingTest, MechanismsAndTheirParametersReachTheModuleUnchanged) {
  start({Fakes::recorder});
  const CK_SESSION_HANDLE session = openSession(slots()[0]);
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
  CK_BYTE label[] = {'l', 'a', 'b', 'e', 'l'};
  CK_RSA_PKCS_OAEP_PARAMS oaep{CKM_SHA384, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, label, sizeof label};
  using Init = CK_RV (*)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
  struct Case {
    const char* name;
    Init init;
    CK_MECHANISM mechanism;
  };
  const Case cases[] = {
      {"C_SignInit PSS", p11()->C_SignInit, {CKM_RSA_PKCS_PSS, &pss, sizeof pss}},
      {"C_VerifyInit SHA256_RSA_PKCS_PSS", p11()->C_VerifyInit, {CKM_SHA256_RSA_PKCS_PSS, &pss, sizeof pss}},
      {"C_DecryptInit OAEP", p11()->C_DecryptInit, {CKM_RSA_PKCS_OAEP, &oaep, sizeof oaep}},
      {"C_EncryptInit OAEP", p11()->C_EncryptInit, {CKM_RSA_PKCS_OAEP, &oaep, sizeof oaep}},
      {"C_SignInit SHA512_RSA_PKCS", p11()->C_SignInit, {CKM_SHA512_RSA_PKCS, nullptr, 0}},
  };
  CK_OBJECT_HANDLE key = 7;
  // Each case is copied, so `&c.mechanism` is a local copy; its `pParameter` still points at `pss`
  // or `oaep`.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // `++key` gives each call a new key (8 to 12), so `lastKey` shows that this call's key
    // arrived.
    ASSERT_RV(CKR_OK, c.init(session, &c.mechanism, ++key));
    const FakeState& seen = fake(Fakes::recorder);
    EXPECT_EQ(c.mechanism.mechanism, seen.lastMechanism.mechanism);
    // The parameter pointer must arrive as the same address, not as a copy.
    EXPECT_EQ(c.mechanism.pParameter, seen.lastMechanism.pParameter);
    EXPECT_EQ(c.mechanism.ulParameterLen, seen.lastMechanism.ulParameterLen);
    EXPECT_EQ(key, seen.lastKey);
  }
  // The parameter structs are not rewritten along the way.
  EXPECT_EQ(32u, pss.sLen);
  EXPECT_EQ(label, oaep.pSourceData);
}

// The fake has no entry for most functions: the forwarder answers for it
// instead of calling through an empty entry.
TEST_F(VirtualForwardingTest, MissingEntriesAreNotSupported) {
  // The `exportsOnly` fake also lacks C_Sign; the recorder has it, so C_Sign is checked only for
  // `exportsOnly`.
  for (const char* path : {Fakes::recorder, Fakes::exportsOnly}) {
    SCOPED_TRACE(path);
    start({path});
    const std::vector<CK_SLOT_ID> list = slots();
    const CK_SESSION_HANDLE session = openSession(list[0]);
    CK_BYTE buffer[8];
    CK_ULONG length = sizeof buffer;
    CK_MECHANISM_INFO mechanism;
    CK_SESSION_INFO info;
    EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_GetMechanismInfo(list[0], CKM_RSA_PKCS, &mechanism));
    EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_GetSessionInfo(session, &info));
    EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_GenerateRandom(session, buffer, sizeof buffer));
    EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_Digest(session, buffer, 1, buffer, &length));
    if (path == Fakes::exportsOnly) {
      EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, p11()->C_Sign(session, buffer, 1, buffer, &length));
    }
    // Finalizing leaves zudVP11 uninitialised, so the next round's `start` loads modules afresh.
    ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));
  }
}

TEST_F(VirtualForwardingTest, TokenInfoReachesModulesWithAndWithoutTheirOwnLocking) {
  start({Fakes::recorder, Fakes::v20, Fakes::refusesLocking});
  const std::vector<CK_SLOT_ID> list = slots();
  // Three modules with two slots each give six virtual slots.
  ASSERT_EQ(6u, list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    CK_TOKEN_INFO info;
    ASSERT_RV(CKR_OK, p11()->C_GetTokenInfo(list[i], &info));
    // Only the first 10 bytes are compared; the rest of the 32-byte label field is padding.
    EXPECT_EQ("Fake token", std::string(reinterpret_cast<char*>(info.label), 10));
  }
  // Slot 100 maps to nothing, so the call fails before the null pointer could reach a module.
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetTokenInfo(100, nullptr));
}

TEST_F(VirtualForwardingTest, WaitForSlotEventAsksTheFirstModuleWithSlots) {
  CK_SLOT_ID slot = 0;
  start({Fakes::slotListFails, Fakes::v20});
  // The first module's slot listing fails, so no slot is known and zudVP11 refuses the wait.
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_WaitForSlotEvent(0, &slot, nullptr));  // nothing listed yet
  ASSERT_RV(CKR_OK, p11()->C_Finalize(nullptr));

  start({Fakes::recorder, Fakes::v20});
  // The listing is needed so that the recorder is known to have slots.
  slots();
  ASSERT_RV(CKR_OK, p11()->C_WaitForSlotEvent(0, &slot, nullptr));
  // The event reports the recorder's slot 11, not a virtual id.
  EXPECT_EQ(11u, slot);  // the module's own id, untranslated
  EXPECT_NE(std::string::npos, logAfterFinalize().find("\nC_WaitForSlotEvent: reading on " +
                                                       std::string(Fakes::recorder) + " module returns rc = 0\n"));
}

TEST_F(VirtualForwardingTest, CallsBeforeInitializeFindNothing) {
  CK_SLOT_INFO slotInfo;
  CK_SESSION_INFO sessionInfo;
  EXPECT_RV(CKR_SLOT_ID_INVALID, p11()->C_GetSlotInfo(0, &slotInfo));
  EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11()->C_GetSessionInfo(1, &sessionInfo));
  CK_ULONG count = 7;
  // Before `C_Initialize` the listing succeeds but finds no slots, overwriting the 7.
  EXPECT_RV(CKR_OK, p11()->C_GetSlotList(CK_FALSE, nullptr, &count));
  EXPECT_EQ(0u, count);
}

}  // namespace
}  // namespace zudtest
