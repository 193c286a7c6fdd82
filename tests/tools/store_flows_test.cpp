// The store tools end to end on real tokens through zudVP11, as scripts run
// them one after another, each reading the files the previous one wrote.
// The flows run on a zudP11 token and again on a SoftHSM2 token.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "include/kestrune.h"
#include "tests/tools/store_fixture.h"
#include "tests/tools/tool_runner.h"

namespace zudtest {
namespace {

// Outputs are compared whole, so a tool that prints anything after this banner fails the test.
const std::string starting = "Starting ....";

class StoreFlowTest : public ToolStoreTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override {
    ToolStoreTest::SetUp();
    // The base SetUp may have skipped the test because openssl is missing; no token is added then.
    if (IsSkipped()) return;
    if (GetParam() == StoreKind::softHsm && !softHsmInstalled()) GTEST_SKIP() << "SoftHSM2 is not installed";
    addToken(GetParam(), "Alpha");
  }

  // 1234 is the PIN that addToken gives a SoftHSM2 token; on zudP11 the first login with it sets
  // the PIN.
  std::vector<std::string> token() const { return {"-tokid", "Alpha", "-tokpin", "1234"}; }
  // The token options are appended after the given arguments, so they win over any earlier -tokid
  // or -tokpin (see TheLaterOptionCounts).
  std::vector<std::string> with(std::vector<std::string> arguments) const {
    for (const std::string& a : token()) arguments.push_back(a);
    return arguments;
  }

  // Imports a PKCS#12 file of the test PKI under `label`; its key id.
  std::string importP12(const std::string& p12, const std::string& label, const std::string& keyIdFile) {
    const ToolOutcome outcome =
        runTool("WexlImportP12", with({"-infile", TestPki::get().file(p12), "-password", "secret", "-label", label,
                                       "-outkeyidfile", keyIdFile}));
    // EXPECT, not ASSERT: the key id file is read and returned even when the import failed, so the
    // caller's own checks still run.
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ(starting, outcome.output);
    return readFile(keyIdFile);
  }

  ToolOutcome listCertificates(const std::vector<std::string>& kindFlags) {
    std::vector<std::string> arguments = with({"-indexfile", index_, "-path", lists_});
    arguments.insert(arguments.end(), kindFlags.begin(), kindFlags.end());
    return runTool("WexlGetKeyIdListTok", arguments);
  }

  // The public key of a PEM key file or of the key in a PKCS#12 file.
  static std::string publicKeyOf(const std::string& keyCommand) {
    // Both commands' error output is discarded, so a failure yields an empty string; callers check
    // for "" before comparing two keys.
    return commandOutput(keyCommand + " 2>/dev/null | openssl pkey -pubout 2>/dev/null");
  }

  const std::string index_ = file("index");
  const std::string lists_ = file("lists");
};

// isxdigit also accepts 'A' to 'F', so isupper is checked as well, which keeps the id to exactly
// 40 lowercase hex digits; the casts to unsigned char keep negative char values defined.
bool isKeyIdText(const std::string& id) {
  if (id.size() != 40) return false;
  for (char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST_P(StoreFlowTest, ImportListViewExportDelete) {
  const std::string keyId = importP12("user.p12", "mine", file("user.keyid"));
  EXPECT_TRUE(isKeyIdText(keyId)) << keyId;  // only the id bytes, no line end

  std::filesystem::create_directories(lists_);
  ToolOutcome outcome = listCertificates({});
  ASSERT_EQ(0, outcome.exitCode);
  // The list tool prints nothing, not even the banner.
  EXPECT_EQ("", outcome.output);
  // The index names only kinds that hold certificates: user.p12 brings a user certificate and its
  // CA, and no people certificate.
  EXPECT_EQ("CERTTYPE=user,FILEPATH=" + lists_ + "/userlist;\nCERTTYPE=ca,FILEPATH=" + lists_ + "/calist;\n",
            readFile(index_));
  const std::string userList = lists_ + "/userlist";
  EXPECT_EQ("TokenLabel=Alpha:KeyLabel=mine,KeyId=" + keyId + ";\n", readFile(userList));
  // find returning 0 means the CA line starts with this text; the key id part that follows is not
  // checked.
  EXPECT_EQ(0u, readFile(lists_ + "/calist").find("TokenLabel=Alpha:KeyLabel=Test CA,KeyId="));
  EXPECT_FALSE(fileExists(lists_ + "/peoplelist"));

  // The view overwrites what the output file held.
  const std::string view = file("view.txt");
  // The output file is filled with 20000 bytes first so that a view which does not truncate would
  // leave "xxxx" behind, checked below.
  writeFile(view, std::string(20000, 'x'));
  outcome = runTool("WexlViewCertificate", with({"-incertidfile", userList, "-outfile", view}));
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_EQ("", outcome.output);
  const std::string rendered = readFile(view);
  EXPECT_NE(std::string::npos, rendered.find("Test User"));
  EXPECT_EQ(std::string::npos, rendered.find("xxxx"));

  // Export with and without the chain; openssl reads both back, and the key
  // is the one imported.
  for (bool chain : {false, true}) {
    SCOPED_TRACE(chain ? "-chain" : "no -chain");
    const std::string p12 = file(chain ? "chain.p12" : "single.p12");
    std::vector<std::string> arguments = with({"-inkeyidfile", userList, "-outfile", p12, "-password", "again"});
    // Inserting at begin() + 2 puts -chain right after "-inkeyidfile userList".
    if (chain) arguments.insert(arguments.begin() + 2, "-chain");
    outcome = runTool("WexlExportP12", arguments);
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ(starting, outcome.output);
    const std::string read = "openssl pkcs12 -in '" + p12 + "' -passin pass:again";
    // With -chain the file holds the user certificate and the Test CA certificate (2); without it
    // only the user certificate (1).
    EXPECT_EQ(chain ? 2 : 1, countInOutput(read + " -nokeys 2>/dev/null", "BEGIN CERTIFICATE"));
    const std::string exported = publicKeyOf(read + " -nocerts -nodes");
    EXPECT_NE("", exported);
    // The exported key is checked by comparing its public half with that of user.key, the key the
    // test PKI put into user.p12.
    EXPECT_EQ(publicKeyOf("cat '" + TestPki::get().file("user.key") + "'"), exported);
  }

  outcome = runTool("WexlDeleteCertificate", with({"-incertidfile", userList}));
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_EQ("", outcome.output);
  // Once the certificate is deleted, a second delete and a view both end with 9, the same code the
  // "no such certificate" case of CertificateIdFiles gets.
  EXPECT_EQ(9, runTool("WexlDeleteCertificate", with({"-incertidfile", userList})).exitCode);
  EXPECT_EQ(9, runTool("WexlViewCertificate", with({"-incertidfile", userList, "-outfile", view})).exitCode);
}

TEST_P(StoreFlowTest, GenerateEncryptDecrypt) {
  const std::string userKeyId = file("user.keyid");
  importP12("user.p12", "mine", userKeyId);
  const std::string generatedKeyId = file("generated.keyid");
  // -3 and -F4 are both given; per TheLastExponentFlagCounts the later one, -F4, sets the
  // exponent, and 1024 bits makes the ciphertexts below 128 bytes long.
  ToolOutcome outcome = runTool("WexlGenerateKeyPair",
                                with({"-numbits", "1024", "-3", "-F4", "-outkeyidfile", generatedKeyId}));
  ASSERT_EQ(0, outcome.exitCode);
  EXPECT_EQ("", outcome.output);
  EXPECT_TRUE(isKeyIdText(readFile(generatedKeyId))) << readFile(generatedKeyId);

  // Each key id file names the key encrypted for: the imported key by its
  // certificate, the generated one (no certificate) by its public key
  // object. -pkcs gives PKCS#1 v1.5, -oaep OAEP with SHA-1; OpenSSL decrypts
  // what was made for the imported key with its key file, and the token
  // decrypts it all with the same options.
  const std::string message = file("message");
  writeFile(message, "attack at dawn\n");
  const std::string encrypted = file("message.enc");
  const std::string decrypted = file("message.dec");
  const std::string userKey = TestPki::get().file("user.key");
  struct Case {
    const char* name;
    std::string keyId;
    const char* padding;
    std::size_t size;
    const char* opensslPadding;  // null: no key file to check with
  };
  // The size is the key's modulus in bytes: the imported 2048-bit key gives 2048 / 8 = 256, the
  // generated 1024-bit key 128.
  const Case cases[] = {
      {"certificate, PKCS#1 v1.5", userKeyId, "-pkcs", 256, "pkcs1"},
      {"certificate, OAEP", userKeyId, "-oaep", 256, "oaep"},
      {"public key object, PKCS#1 v1.5", generatedKeyId, "-pkcs", 128, nullptr},
      {"public key object, OAEP", generatedKeyId, "-oaep", 128, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's plaintext is removed so that it cannot satisfy this case's readFile
    // check.
    std::remove(decrypted.c_str());
    outcome = runTool("WexlRsaEncrypt",
                      with({"-infile", message, "-outfile", encrypted, "-inkeyidfile", c.keyId, c.padding}));
    ASSERT_EQ(0, outcome.exitCode);
    EXPECT_EQ("", outcome.output);
    EXPECT_EQ(c.size, readFile(encrypted).size());
    if (c.opensslPadding) {
      EXPECT_EQ("attack at dawn\n",
                commandOutput(
                    "openssl pkeyutl -decrypt -inkey '" + userKey + "' -in '" + encrypted +
                    "' -pkeyopt rsa_padding_mode:" + c.opensslPadding +
                    (std::string(c.padding) == "-oaep" ? " -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1" : "") +
                    " 2>/dev/null"));
    }
    outcome = runTool("WexlRsaDecrypt",
                      with({"-infile", encrypted, "-outfile", decrypted, "-inkeyidfile", c.keyId, c.padding}));
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("", outcome.output);
    EXPECT_EQ("attack at dawn\n", readFile(decrypted));
  }

  // What was encrypted for the imported key, the generated key does not
  // decrypt.
  outcome =
      runTool("WexlRsaEncrypt", with({"-infile", message, "-outfile", encrypted, "-inkeyidfile", userKeyId, "-pkcs"}));
  ASSERT_EQ(0, outcome.exitCode);

  // The wrong key: the library's code, and no output file.
  const std::string wrong = file("wrong.dec");
  // The generated key has no certificate; the ciphertext was made for the imported key, so
  // decryption with the generated key must fail with the library's own code.
  outcome = runTool("WexlRsaDecrypt", with({"-infile", encrypted, "-outfile", wrong, "-inkeyidfile", generatedKeyId,
                                            "-pkcs"}));
  EXPECT_EQ(KESTRUNE_E_DECRYPT, outcome.exitCode);
  EXPECT_FALSE(fileExists(wrong));

  // A message that cannot be written whole is removed (on zudP11 only:
  // SoftHSM2 writes its own token files in such a run too).
  if (GetParam() == StoreKind::zudP11) {
    // The last argument caps the file size at 10 bytes (see FilesNotWrittenWholeAreRemoved); the
    // 15-byte plaintext cannot fit, so the tool must end with 2 and remove the partial file.
    outcome = runTool("WexlRsaDecrypt",
                      with({"-infile", encrypted, "-outfile", wrong, "-inkeyidfile", userKeyId, "-pkcs"}), 10);
    EXPECT_EQ(2, outcome.exitCode);
    EXPECT_FALSE(fileExists(wrong));
  }

  // Inputs over 1024 bytes are refused whole, not cut.
  writeFile(message, std::string(1025, 'm'));
  // 1025 bytes is one over the 1024-byte limit the section's comment gives, so the boundary is
  // checked from above.
  EXPECT_EQ(2, runTool("WexlRsaEncrypt", with({"-infile", message, "-outfile", wrong, "-inkeyidfile", userKeyId,
                                               "-pkcs"}))
                   .exitCode);
  // The key id file is the 40-character id plus 1025 bytes, over the same limit; the ciphertext
  // itself is valid.
  writeFile(file("long.keyid"), readFile(userKeyId) + std::string(1025, 'k'));
  EXPECT_EQ(2, runTool("WexlRsaDecrypt", with({"-infile", encrypted, "-outfile", wrong, "-inkeyidfile",
                                               file("long.keyid"), "-pkcs"}))
                   .exitCode);
  EXPECT_FALSE(fileExists(wrong));
}

TEST_P(StoreFlowTest, EncryptionForAKeyTheTokenDoesNotHold) {
  writeFile(file("message"), "hello");
  // A key id file naming no key of the token.
  writeFile(file("other.keyid"), "no such key");
  // The text names no key on the token, so encryption fails with KESTRUNE_E_KEY_NOT_FOUND and
  // writes nothing.
  EXPECT_EQ(KESTRUNE_E_KEY_NOT_FOUND,
            runTool("WexlRsaEncrypt",
                    with({"-infile", file("message"), "-outfile", file("out"), "-inkeyidfile", file("other.keyid"),
                          "-pkcs"}))
                .exitCode);
  EXPECT_FALSE(fileExists(file("out")));
}

TEST_P(StoreFlowTest, CertificateIdFiles) {
  const std::string keyId = importP12("user.p12", "mine", file("user.keyid"));
  const std::string line = "TokenLabel=Alpha:KeyLabel=mine,KeyId=" + keyId + ";";
  struct Case {
    const char* name;
    std::string content;  // none: no file
    int exitCode;
    bool exists = true;
  };
  // Only the KeyId= field is used: the token and key labels may differ from the real ones. A
  // 256-byte id is accepted and merely not found (9), while 257 bytes is refused (17). A file of
  // 16383 bytes is read, one of 16384 is refused with 2; for example, the 16384 case is the line,
  // 16384 - line.size() - 1 line feeds and one more line feed.
  const Case cases[] = {
      {"ends in ;", line, 0},
      {"ends in ; LF", line + "\n", 0},
      {"ends in ; CR LF", line + "\r\n", 0},
      {"other labels are not used", "TokenLabel=Else:KeyLabel=else,KeyId=" + keyId + ";\n", 0},
      {"no file", "", 2, false},
      {"empty file", "", 17},
      {"no KeyId=", "TokenLabel=Alpha:KeyLabel=mine;\n", 17},
      {"empty key id", "TokenLabel=Alpha:KeyLabel=mine,KeyId=;\r\n", 17},
      {"key id over 256 bytes", "KeyId=" + std::string(257, 'a') + ";\n", 17},
      {"key id of 256 bytes", "KeyId=" + std::string(256, 'a') + ";\n", 9},
      {"file of 16384 bytes", line + std::string(16384 - line.size() - 1, '\n') + "\n", 2},
      {"file of 16383 bytes", line + std::string(16383 - line.size(), '\n'), 0},
      {"no such certificate", "KeyId=0123;\n", 9},
  };
  const std::string idFile = file("certid");
  const std::string view = file("view.txt");
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(idFile);
    std::filesystem::remove(view);
    // For "no file" nothing is written, and the earlier remove makes sure no file from a previous
    // case is left.
    if (c.exists) writeFile(idFile, c.content);
    const ToolOutcome outcome = runTool("WexlViewCertificate", with({"-incertidfile", idFile, "-outfile", view}));
    EXPECT_EQ(c.exitCode, outcome.exitCode);
    EXPECT_EQ("", outcome.output);
    if (c.exitCode != 0) {
      // A failed view must leave no output file; the remove above makes this check meaningful.
      EXPECT_FALSE(fileExists(view));
      continue;
    }
    // The first successful view becomes the reference, so every accepted id file must render the
    // same certificate.
    if (expected.empty()) expected = readFile(view);
    EXPECT_EQ(expected, readFile(view));
  }
  EXPECT_NE("", expected);

  // The export says which file it could not read.
  const std::string missing = file("missing");
  ToolOutcome outcome =
      runTool("WexlExportP12", with({"-inkeyidfile", missing, "-outfile", file("o.p12"), "-password", "p"}));
  EXPECT_EQ(2, outcome.exitCode);
  // Unlike the view, the export prints the banner and then names the file it could not read.
  EXPECT_EQ(starting + "failure reading file " + missing, outcome.output);
  writeFile(idFile, "KeyId=;");
  outcome = runTool("WexlExportP12", with({"-inkeyidfile", idFile, "-outfile", file("o.p12"), "-password", "p"}));
  // An empty key id is refused with 17 and no PKCS#12 file is written.
  EXPECT_EQ(17, outcome.exitCode);
  EXPECT_EQ(starting, outcome.output);
  EXPECT_FALSE(fileExists(file("o.p12")));
}

TEST_P(StoreFlowTest, ListsByKind) {
  const std::string keyId = importP12("solo.p12", "solo", file("solo.keyid"));
  std::filesystem::create_directories(lists_);
  const std::string userLine = "CERTTYPE=user,FILEPATH=" + lists_ + "/userlist;\n";
  const std::string caLine = "CERTTYPE=ca,FILEPATH=" + lists_ + "/calist;\n";

  // Without a kind flag, kinds without certificates are skipped.
  ASSERT_EQ(0, listCertificates({}).exitCode);
  // solo.p12 holds only a self-signed certificate without the CA basic constraint, and it is
  // listed as a user certificate; the CA and people kinds are left out of the index and get no
  // files.
  EXPECT_EQ(userLine, readFile(index_));
  EXPECT_EQ("TokenLabel=Alpha:KeyLabel=solo,KeyId=" + keyId + ";\n", readFile(lists_ + "/userlist"));
  EXPECT_FALSE(fileExists(lists_ + "/calist"));
  EXPECT_FALSE(fileExists(lists_ + "/peoplelist"));

  // With one, that kind is written even when empty; the last flag counts.
  ASSERT_EQ(0, listCertificates({"-user", "-ca"}).exitCode);
  EXPECT_EQ(caLine, readFile(index_));
  EXPECT_TRUE(fileExists(lists_ + "/calist"));
  EXPECT_EQ("", readFile(lists_ + "/calist"));
  EXPECT_FALSE(fileExists(lists_ + "/peoplelist"));

  // A -path of any length.
  const std::string deep = lists_ + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  std::filesystem::create_directories(deep);
  ASSERT_EQ(0, runTool("WexlGetKeyIdListTok", with({"-indexfile", index_, "-path", deep, "-user"})).exitCode);
  EXPECT_EQ("CERTTYPE=user,FILEPATH=" + deep + "/userlist;\n", readFile(index_));
  // The list in the deep directory matches the one written earlier under lists_, so the path
  // length changes nothing in the content.
  EXPECT_EQ(readFile(lists_ + "/userlist"), readFile(deep + "/userlist"));

  // A list file that cannot be created.
  const ToolOutcome outcome =
      runTool("WexlGetKeyIdListTok", with({"-indexfile", index_, "-path", file("no-such-dir"), "-people"}));
  EXPECT_EQ(2, outcome.exitCode);
}

TEST_P(StoreFlowTest, SecretsStayOffTheScreen) {
  const std::string keyId = file("k");
  // A first run with the right PIN comes before the wrong one: on zudP11 the first login sets the
  // PIN, so a wrong PIN is only refused after that.
  ASSERT_EQ(0, runTool("WexlGenerateKeyPair", with({"-numbits", "1024", "-F4", "-outkeyidfile", keyId})).exitCode);

  ToolOutcome outcome = runTool("WexlImportP12", {"-infile", TestPki::get().file("user.p12"), "-password", "secret",
                                                  "-label", "mine", "-outkeyidfile", keyId, "-tokid", "Alpha",
                                                  "-tokpin", "9876"});
  EXPECT_EQ(KESTRUNE_E_PIN_INCORRECT, outcome.exitCode);
  // The wrong PIN is printed as **** and never in clear.
  EXPECT_EQ(starting + "failure logging with pin ****", outcome.output);

  const std::string p12 = TestPki::get().file("user.p12");
  outcome = runTool("WexlImportP12",
                    with({"-infile", p12, "-password", "wrong-secret", "-label", "mine", "-outkeyidfile", keyId}));
  EXPECT_EQ(KESTRUNE_E_P12_PASSWORD, outcome.exitCode);
  // The password is masked the same way; the two messages follow each other with no separator.
  EXPECT_EQ(starting + "trying import private key p12=" + p12 + " with password=**** label=mine" +
                "failure importing private key, ret is " + std::to_string(KESTRUNE_E_P12_PASSWORD),
            outcome.output);
}

TEST_P(StoreFlowTest, TheLaterOptionCounts) {
  // -tokid is given twice; the later "Alpha" wins over "Nowhere", so the import succeeds.
  const ToolOutcome outcome =
      runTool("WexlImportP12", {"-tokid", "Nowhere", "-tokpin", "1234", "-infile", TestPki::get().file("solo.p12"),
                                "-password", "secret", "-label", "solo", "-outkeyidfile", file("k"), "-tokid",
                                "Alpha"});
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_EQ(starting, outcome.output);
}

TEST_P(StoreFlowTest, KeyIdFilesThatCannotBeWritten) {
  // Import: the key stays, the tool says so and ends with 2.
  ToolOutcome outcome =
      runTool("WexlImportP12", with({"-infile", TestPki::get().file("solo.p12"), "-password", "secret", "-label",
                                     "solo", "-outkeyidfile", file("no-such-dir/k")}));
  // The directory of the key id file does not exist; the tool names the file it failed to write
  // and ends with 2.
  EXPECT_EQ(2, outcome.exitCode);
  EXPECT_EQ(starting + "failure writing outkeyidfile", outcome.output);

  // Generation: the key pair is taken back out of the token.
  outcome = runTool("WexlGenerateKeyPair", with({"-numbits", "1024", "-F4", "-outkeyidfile", "/dev/full"}));
  EXPECT_EQ(2, outcome.exitCode);
  if (GetParam() == StoreKind::zudP11) {
    int keyFiles = 0;
    // Each zudP11 key pair is counted by its .key and .pub files in the token directory; the name
    // must be longer than the four-character suffix.
    for (const auto& entry : std::filesystem::directory_iterator(zudTokenDirectory("Alpha"))) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && (name.substr(name.size() - 4) == ".key" || name.substr(name.size() - 4) == ".pub")) {
        ++keyFiles;
      }
    }
    // Two files are the pair imported from solo.p12 at the start of this test, so the generated
    // pair was removed.
    EXPECT_EQ(2, keyFiles);  // the imported key pair only
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreFlowTest, ::testing::Values(StoreKind::zudP11, StoreKind::softHsm),
                         [](const ::testing::TestParamInfo<StoreKind>& store) {
                           return store.param == StoreKind::zudP11 ? "zudP11" : "SoftHSM2";
                         });

// Several tokens: zudP11 and SoftHSM2 side by side under zudVP11.
class TokenSetTest : public ToolStoreTest {
 protected:
  void SetUp() override {
    ToolStoreTest::SetUp();
    if (IsSkipped()) return;
    // Every test here puts a token on SoftHSM2, so without it the whole suite is skipped.
    if (!softHsmInstalled()) GTEST_SKIP() << "SoftHSM2 is not installed";
  }
};

TEST_F(TokenSetTest, TwoTokensGiveTwoLines) {
  addToken(StoreKind::zudP11, "Alpha");
  addToken(StoreKind::softHsm, "Beta");
  const std::string list = file("tokens");
  // The list file is prefilled with 3000 bytes to check that the tool replaces its content.
  writeFile(list, std::string(3000, 'x'));
  ToolOutcome outcome = runTool("WexlGetTokenNameList", {"-outfile", list});
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_EQ("Starting ....", outcome.output);
  // One line per token, the zudP11 token first and then the SoftHSM2 one, each with its label and
  // manufacturer.
  EXPECT_EQ("TokenLabel=Alpha,TokenManufacturer=Dorvane S.p.A;\nTokenLabel=Beta,TokenManufacturer=SoftHSM project;\n",
            readFile(list));

  outcome = runTool("WexlGetTokenNameList", {"-outfile", file("no-such-dir/tokens")});
  EXPECT_EQ(2, outcome.exitCode);
  // An outfile in a missing directory cannot be opened; the message follows the banner directly.
  EXPECT_EQ("Starting ....failure opening outfile", outcome.output);
}

// Key ids that other programs gave, here bytes LF, ';' and NUL, travel
// through the list line encoded and back unchanged.
TEST_F(TokenSetTest, BinaryKeyIdsTravelUnchanged) {
  // pkcs11-tool is needed to store a certificate under an id the store tools did not make.
  if (!commandInstalled("pkcs11-tool")) GTEST_SKIP() << "pkcs11-tool is not installed";
  addToken(StoreKind::softHsm, "Alpha");
  const std::string der = file("user.der");
  ASSERT_EQ(0, shell("openssl x509 -in '" + TestPki::get().file("user.pem") + "' -outform DER -out '" + der + "'"));
  // A certificate alone, with no key, under the id bytes 0a 3b 00; it shows up in the people list
  // below.
  ASSERT_EQ(0, shell(std::string("pkcs11-tool --module ") + softHsmModule + " --token-label Alpha --login --pin 1234 "
                     "--write-object '" + der + "' --type cert --id 0a3b00 --label someone >/dev/null 2>&1"));
  const std::vector<std::string> token = {"-tokid", "Alpha", "-tokpin", "1234"};
  auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), token.begin(), token.end());
    return arguments;
  };
  ASSERT_EQ(0, runTool("WexlGetKeyIdListTok", with({"-indexfile", file("index"), "-path", home_.path()})).exitCode);
  EXPECT_EQ("CERTTYPE=people,FILEPATH=" + home_.path() + "/peoplelist;\n", readFile(file("index")));
  const std::string people = file("peoplelist");
  // Each of the three id bytes is written as % and two uppercase hex digits, so LF, ';' and NUL
  // cannot end the line or a field.
  EXPECT_EQ("TokenLabel=Alpha:KeyLabel=someone,KeyId=%0A%3B%00;\n", readFile(people));

  // The encoded id read back from the list finds the same certificate, and the second delete ends
  // with 9 because it is gone.
  EXPECT_EQ(0, runTool("WexlViewCertificate", with({"-incertidfile", people, "-outfile", file("view")})).exitCode);
  EXPECT_NE(std::string::npos, readFile(file("view")).find("Test User"));
  EXPECT_EQ(0, runTool("WexlDeleteCertificate", with({"-incertidfile", people})).exitCode);
  EXPECT_EQ(9, runTool("WexlDeleteCertificate", with({"-incertidfile", people})).exitCode);
}

// Of -3, -F4 and -f4 the last one given sets the public exponent (SoftHSM2
// honours it; zudP11 always uses 65537).
TEST_F(TokenSetTest, TheLastExponentFlagCounts) {
  if (!commandInstalled("pkcs11-tool")) GTEST_SKIP() << "pkcs11-tool is not installed";
  addToken(StoreKind::softHsm, "Alpha");
  struct Case {
    std::vector<std::string> flags;
    const char* exponent;
  };
  // The trailing space makes "Exponent: 3 " match the whole number only, so an exponent such as 35
  // would not pass.
  const Case cases[] = {{{"-F4", "-3"}, "Exponent: 3 "}, {{"-3", "-f4"}, "Exponent: 65537 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
    const std::string keyIdFile = file("k");
    // The two exponent flags stand before and after -numbits, so it is their order on the command
    // line that counts, not their position next to each other.
    ASSERT_EQ(0, runTool("WexlGenerateKeyPair", {"-tokid", "Alpha", "-tokpin", "1234", c.flags[0], "-numbits",
                                                 "1024", c.flags[1], "-outkeyidfile", keyIdFile})
                     .exitCode);
    std::string hexId;
    // Each byte of the key id file becomes two lowercase hex digits, the form pkcs11-tool takes
    // for --id; for example byte 0x3b gives "3b".
    for (unsigned char byte : readFile(keyIdFile)) {
      static const char digits[] = "0123456789abcdef";
      hexId += digits[byte >> 4];
      hexId += digits[byte & 15];
    }
    const std::string der = file("public.der");
    // No --login: the public key object is read without the PIN.
    ASSERT_EQ(0, shell(std::string("pkcs11-tool --module ") + softHsmModule + " --token-label Alpha --read-object "
                       "--type pubkey --id " + hexId + " -o '" + der + "' >/dev/null 2>&1"));
    EXPECT_NE(std::string::npos,
              commandOutput("openssl pkey -pubin -inform DER -in '" + der + "' -text -noout").find(c.exponent));
  }
}

TEST_F(TokenSetTest, ATokenInTwoSlots) {
  // The same label on both modules means one -tokid matches two slots.
  addToken(StoreKind::zudP11, "Twin");
  addToken(StoreKind::softHsm, "Twin");
  const std::vector<std::string> token = {"-tokid", "Twin", "-tokpin", "1234"};
  auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), token.begin(), token.end());
    return arguments;
  };
  ToolOutcome outcome = runTool("WexlImportP12", with({"-infile", TestPki::get().file("solo.p12"), "-password",
                                                       "secret", "-label", "solo", "-outkeyidfile", file("k")}));
  // Every tool that opens the token refuses the ambiguity with 15 and writes no output file.
  EXPECT_EQ(15, outcome.exitCode);
  EXPECT_EQ("Starting ....internal failure opening specified token Twinslot count is 2", outcome.output);
  // Any key id will do here, since the tools stop at opening the token before looking it up.
  writeFile(file("certid"), "KeyId=01;");
  EXPECT_EQ(15, runTool("WexlViewCertificate", with({"-incertidfile", file("certid"), "-outfile", file("v")})).exitCode);
  EXPECT_EQ(15, runTool("WexlDeleteCertificate", with({"-incertidfile", file("certid")})).exitCode);
  EXPECT_EQ(15, runTool("WexlRsaDecrypt", with({"-infile", file("certid"), "-outfile", file("v"), "-inkeyidfile",
                                                file("certid"), "-pkcs"}))
                    .exitCode);
  EXPECT_FALSE(fileExists(file("k")));
  EXPECT_FALSE(fileExists(file("v")));
}

// Files the tools write that cannot be written whole (the file size capped
// below their length) are removed, and the tool ends with 2. On zudP11 only:
// SoftHSM2 writes its own token files in these runs too.
TEST_F(ToolStoreTest, FilesNotWrittenWholeAreRemoved) {
  // zudP11 only, as the comment above says: on SoftHSM2 the size cap would hit the module's own
  // token files too.
  addToken(StoreKind::zudP11, "Alpha");
  const std::vector<std::string> token = {"-tokid", "Alpha", "-tokpin", "1234"};
  auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), token.begin(), token.end());
    return arguments;
  };
  const std::string keyId = file("user.keyid");
  ASSERT_EQ(0, runTool("WexlImportP12", with({"-infile", TestPki::get().file("user.p12"), "-password", "secret",
                                              "-label", "mine", "-outkeyidfile", keyId}))
                   .exitCode);
  const std::string part = file("part");
  writeFile(file("message"), "attack at dawn");

  // A 10-byte cap is below the length of every file written here, so each tool fails partway and
  // must end with 2 and delete what it started.
  ToolOutcome outcome = runTool("WexlGetTokenNameList", {"-outfile", part}, 10);
  EXPECT_EQ(2, outcome.exitCode);
  EXPECT_EQ("Starting ....failure writing outfile", outcome.output);
  EXPECT_FALSE(fileExists(part));

  // The same key is imported again; the 40-character key id cannot fit in 10 bytes.
  outcome = runTool("WexlImportP12", with({"-infile", TestPki::get().file("user.p12"), "-password", "secret",
                                           "-label", "mine", "-outkeyidfile", part}),
                    10);
  EXPECT_EQ(2, outcome.exitCode);
  EXPECT_EQ("Starting ....failure writing outkeyidfile", outcome.output);
  EXPECT_FALSE(fileExists(part));

  // The 256-byte ciphertext for the 2048-bit user key goes over the cap.
  EXPECT_EQ(2, runTool("WexlRsaEncrypt",
                       with({"-infile", file("message"), "-outfile", part, "-inkeyidfile", keyId, "-pkcs"}), 10)
                   .exitCode);
  EXPECT_FALSE(fileExists(part));

  EXPECT_EQ(2, runTool("WexlGetKeyIdListTok", with({"-indexfile", part, "-path", home_.path()}), 10).exitCode);
  EXPECT_FALSE(fileExists(part));
  // The user list that the index would name must not be left behind in the -path directory either.
  EXPECT_FALSE(fileExists(file("userlist")));

  // The raw key id is wrapped into a certificate id line so that the view finds the imported
  // certificate and fails only on writing.
  writeFile(file("certid"), "KeyId=" + readFile(keyId) + ";");
  EXPECT_EQ(2, runTool("WexlViewCertificate", with({"-incertidfile", file("certid"), "-outfile", part}), 10)
                   .exitCode);
  EXPECT_FALSE(fileExists(part));
}

// zudP11 offers OAEP decryption: the mechanism check passes and the tool
// goes on to the login and the key id file, which is missing here.
TEST_F(ToolStoreTest, DecryptionWithOaepPassesTheMechanismCheck) {
  addToken(StoreKind::zudP11, "Alpha");
  // The input file "i" is never read: per the comment above, the run stops at the missing key id
  // file after the mechanism check and the login, ends with 2 and creates no output file.
  const ToolOutcome outcome =
      runTool("WexlRsaDecrypt", {"-infile", "i", "-outfile", file("o"), "-tokid", "Alpha", "-tokpin", "1234",
                                 "-inkeyidfile", file("missing"), "-oaep"});
  EXPECT_EQ(2, outcome.exitCode);
  EXPECT_FALSE(fileExists(file("o")));
}

}  // namespace
}  // namespace zudtest
