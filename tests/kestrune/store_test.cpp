// Opening the store, listing tokens, opening a token and logging in; where
// the library finds its module.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/kestrune/kestrune_fixture.h"
#include "tests/kestrune/pki.h"
#include "tests/support/store_fixture.h"

namespace kestest {
namespace {

using StoreTest = KestruneTest;

TEST_P(StoreTest, ListsOpensAndLogsIn) {
  TokenContext* list = tokenContextNew();
  ASSERT_EQ(KESTRUNE_OK, tokenListGet(0, list));
  // SoftHSM2's spare slot for a new token is not a token of the store.
  ASSERT_EQ(1, list->count);
  EXPECT_STREQ("Store", list->tokens[0].label);
  EXPECT_STREQ(onZud() ? "Dorvane S.p.A" : "SoftHSM project", list->tokens[0].manufacturer);
  tokenContextFree(list);

  EXPECT_EQ(1, context_->count);
  EXPECT_NE(0, tokenIsUsable(session()));
  EXPECT_EQ(0, tokenIsUsable(nullptr));
  EXPECT_NE(0, mechanismIsSupported(session(), CKM_RSA_PKCS));
  EXPECT_EQ(0, mechanismIsSupported(session(), 0x8000fffful));

  // A new session: logged in already counts as success; a wrong PIN is its own code.
  TokenContext* other = tokenContextNew();
  ASSERT_EQ(KESTRUNE_OK, tokenOpen("Store", other));
  EXPECT_EQ(KESTRUNE_OK, tokenLogin(other->session, pin, std::strlen(pin)));
  tokenSessionClose(other);
  tokenContextFree(other);
  closeStore();
  ASSERT_EQ(KESTRUNE_OK, storeOpen());
  context_ = tokenContextNew();
  ASSERT_EQ(KESTRUNE_OK, tokenOpen("Store", context_));
  EXPECT_EQ(KESTRUNE_E_PIN_INCORRECT, tokenLogin(session(), "0000", 4));
  EXPECT_EQ(KESTRUNE_OK, tokenLogin(session(), pin, std::strlen(pin)));
}

TEST_P(StoreTest, UnknownTokenIsNotFound) {
  TokenContext* other = tokenContextNew();
  other->count = 7;
  for (const char* label : {"Stor", "Store ", "store", ""}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(KESTRUNE_E_TOKEN_NOT_FOUND, tokenOpen(label, other));
    EXPECT_EQ(0, other->count);
    EXPECT_EQ(nullptr, other->session);
  }
  tokenContextFree(other);
}

INSTANTIATE_TEST_SUITE_P(Kestrune, StoreTest, ::testing::Values(Backend::zud, Backend::softhsm), backendName);

// The module: zudVP11 beside the library by default, KESTRUNE_MODULE or
// storeOpenModule instead.
class KestruneModuleChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(prepareStore(Backend::zud, home_, why)) << why;
  }
  void TearDown() override {
    storeClose();
    ::unsetenv("KESTRUNE_MODULE");
    ::unsetenv("ZUDP11PATH");
  }
  // The number of tokens the open store lists (-1 on failure).
  static int tokens() {
    TokenContext* context = tokenContextNew();
    const int count = tokenListGet(0, context) == KESTRUNE_OK ? context->count : -1;
    tokenContextFree(context);
    return count;
  }
  zudtest::TempDir home_;
};

TEST_F(KestruneModuleChoice, DefaultIsTheVirtualModuleBesideTheLibrary) {
  ASSERT_EQ(KESTRUNE_OK, storeOpen());
  EXPECT_EQ(1, tokens());
  storeClose();
  // Initialised for applications that call from several threads.
  EXPECT_NE(std::string::npos,
            zudtest::readFile(home_.file("zudVirtualP11.log")).find("pInitializeArgs->flags is 2\n"));
  // zudVP11 without modules has no tokens, whereas zudP11 named directly has its one.
  zudtest::writeFile(home_.file("zudVirtualP11.cfg"), "");
  ASSERT_EQ(KESTRUNE_OK, storeOpen());
  EXPECT_EQ(0, tokens());
  storeClose();
  ::setenv("KESTRUNE_MODULE", ZUD_MODULE_PATH, 1);
  ASSERT_EQ(KESTRUNE_OK, storeOpen());
  EXPECT_EQ(1, tokens());
  storeClose();
  ::unsetenv("KESTRUNE_MODULE");
  ASSERT_EQ(KESTRUNE_OK, storeOpenModule(ZUD_MODULE_PATH));
  EXPECT_EQ(1, tokens());
}

TEST_F(KestruneModuleChoice, ModuleThatCannotBeLoaded) {
  ::setenv("KESTRUNE_MODULE", home_.file("missing.so").c_str(), 1);
  EXPECT_EQ(KESTRUNE_E_MODULE_LOAD, storeOpen());
  EXPECT_EQ(KESTRUNE_E_MODULE_LOAD, storeOpenModule(""));
  // Not a Cryptoki module: loads, but has no C_GetFunctionList.
  EXPECT_EQ(KESTRUNE_E_MODULE_LOAD, storeOpenModule("libcrypto.so.3"));
  // Nothing works on a store that is not open.
  TokenContext* context = tokenContextNew();
  EXPECT_EQ(KESTRUNE_E_NOT_OPEN, tokenOpen("Store", context));
  EXPECT_EQ(KESTRUNE_E_NOT_OPEN, tokenListGet(0, context));
  tokenContextFree(context);
}

TEST_F(KestruneModuleChoice, ModuleInitialisationFails) {
  // zudVP11 without ZUDP11PATH refuses C_Initialize.
  ::unsetenv("ZUDP11PATH");
  EXPECT_EQ(KESTRUNE_E_MODULE_INIT, storeOpen());
}

// A label held by two tokens: both are counted, the session is on the first.
TEST_F(KestruneModuleChoice, TokenInTwoSlotsIsCounted) {
  std::filesystem::create_directories(home_.file("second"));
  zudtest::writeFile(home_.file("zudP11.cfg"),
                     "TOKID=Store,TOKPATH=" + home_.file("store") + "\nTOKID=Store,TOKPATH=" + home_.file("second") + "\n");
  ASSERT_EQ(KESTRUNE_OK, storeOpen());
  EXPECT_EQ(2, tokens());
  TokenContext* context = tokenContextNew();
  ASSERT_EQ(KESTRUNE_OK, tokenOpen("Store", context));
  EXPECT_EQ(2, context->count);
  EXPECT_NE(0, tokenIsUsable(context->session));
  tokenSessionClose(context);
  EXPECT_EQ(nullptr, context->session);
  tokenContextFree(context);
}

// The helper that runs a check as the unprivileged user.
struct Unprivileged : zudtest::StoreTest {
  using zudtest::StoreTest::asUnprivileged;
  using zudtest::StoreTest::unreadableForUnprivileged;
};

// A token its user cannot write is opened read-only: its certificates are
// listed, and a change is refused with the read-only code. The unprivileged
// user loads copies of the modules, since the build tree may lie where it
// cannot enter.
TEST_F(KestruneModuleChoice, WriteProtectedTokenIsOpenedReadOnly) {
  const zudtest::ReadableCopies copies;
  const std::string virtualModule = copies.of(ZUD_VIRTUAL_MODULE_PATH);
  const std::string module = copies.of(ZUD_MODULE_PATH);
  zudtest::writeFile(home_.file("zudVirtualP11.cfg"), "P11ID=zud,P11DLL=" + module + "\n");
  ::setenv("KESTRUNE_MODULE", virtualModule.c_str(), 1);
  ::chmod(home_.path().c_str(), 0777);
  if (const std::string why = Unprivileged::unreadableForUnprivileged({virtualModule, module, home_.file("store")});
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Pki pki;
  const std::string der = derText(pki.people.get());
  const Bytes value(der.begin(), der.end());
  ByteBuffer certificate = buffer(value);
  const std::string otherDer = derText(pki.ca.get());
  const Bytes otherValue(otherDer.begin(), otherDer.end());
  ByteBuffer other = buffer(otherValue);
  {
    ASSERT_EQ(KESTRUNE_OK, storeOpen());
    TokenContext* context = tokenContextNew();
    ASSERT_EQ(KESTRUNE_OK, tokenOpen("Store", context));
    ASSERT_EQ(KESTRUNE_OK, tokenLogin(context->session, pin, std::strlen(pin)));
    ASSERT_EQ(KESTRUNE_OK, certificateStore(context->session, &certificate, "colleague"));
    tokenSessionClose(context);
    tokenContextFree(context);
    storeClose();
  }
  ::chmod(home_.path().c_str(), 0777);
  ::chmod(home_.file("store").c_str(), 0555);
  const std::string failure = Unprivileged::asUnprivileged([&]() -> std::string {
    if (storeOpen() != KESTRUNE_OK) return "storeOpen failed";
    TokenContext* context = tokenContextNew();
    std::string message;
    CertList* list = certListNew();
    if (tokenOpen("Store", context) != KESTRUNE_OK) {
      message = "tokenOpen failed";
    } else if (certListFill(context, KESTRUNE_CERT_PEOPLE, list) != KESTRUNE_OK || list->count != 1) {
      message = "the certificate is not listed";
    } else if (const int code = certificateStore(context->session, &other, "new");
               code != KESTRUNE_E_READ_ONLY) {
      message = "storing gave " + std::to_string(code);
    }
    certListFree(list);
    tokenSessionClose(context);
    tokenContextFree(context);
    storeClose();
    return message;
  });
  ::chmod(home_.file("store").c_str(), 0755);
  EXPECT_EQ("", failure);
}

// An installation keeps the modules in pkcs11/ below the library's
// directory: a copy of the library laid out so finds its zudVP11 there.
TEST_F(KestruneModuleChoice, InstalledLayoutFindsTheModuleBelow) {
  zudtest::TempDir installed;
  const std::string lib = installed.file("lib");
  std::filesystem::create_directories(lib + "/pkcs11");
  std::filesystem::copy_file(KESTRUNE_LIBRARY_PATH, lib + "/libKestrune.so");
  void* library = ::dlopen((lib + "/libKestrune.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << ::dlerror();
  auto open = reinterpret_cast<int (*)()>(::dlsym(library, "storeOpen"));
  auto close = reinterpret_cast<void (*)()>(::dlsym(library, "storeClose"));
  ASSERT_TRUE(open && close);
  EXPECT_EQ(KESTRUNE_E_MODULE_LOAD, open());
  std::filesystem::copy_file(ZUD_VIRTUAL_MODULE_PATH, lib + "/pkcs11/libzudVP11.so");
  EXPECT_EQ(KESTRUNE_OK, open());
  close();
  ::dlclose(library);
}

}  // namespace
}  // namespace kestest
