// Labels that hold line ends or the separators of the list lines cannot
// forge a line or a field: the list writer encodes them and the readers take
// each field from the line's structure.
#include <gtest/gtest.h>

#include <openssl/pkcs12.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/token_builder.h"
#include "tests/tools/store_fixture.h"
#include "tests/tools/tool_runner.h"

namespace zudtest {
namespace {

class ListLinesTest : public ToolStoreTest {
 protected:
  std::vector<std::string> withToken(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), {"-tokid", "Alpha", "-tokpin", "1234"});
    return arguments;
  }
  // Imports the file; the key id written.
  std::string import(const std::string& p12, const std::string& password, const std::string& label) {
    const std::string keyId = file("keyid");
    const ToolOutcome outcome = runTool("WexlImportP12", withToken({"-infile", p12, "-password", password, "-label",
                                                                    label, "-outkeyidfile", keyId}));
    EXPECT_EQ(0, outcome.exitCode) << outcome.output;
    return readFile(keyId);
  }
  // The lines of a file, each with its line feed.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      result.push_back(text.substr(start, end - start));
      start = end;
    }
    return result;
  }
};

// A PKCS#12 file whose CA certificate's common name holds a whole forged
// line naming another certificate, and a label holding "KeyId=" and the id
// of another key: deleting every CA line deletes only the CA certificate,
// and the label's line names its own key.
TEST_F(ListLinesTest, ALabelCannotForgeALineOrAField) {
  addToken(StoreKind::zudP11, "Alpha");
  const std::string victimId = import(TestPki::get().file("solo.p12"), "secret", "victim");
  const std::string forgedLabel = "mine,KeyId=" + victimId + ";";
  const std::string userId = import(TestPki::get().file("user.p12"), "secret", forgedLabel);
  ASSERT_NE(victimId, userId);

  // The forging file: a key, its certificate and a CA certificate whose
  // common name is a line naming the user's certificate.
  const std::string forgedCa = "Forger\nTokenLabel=Alpha:KeyLabel=x,KeyId=" + userId + ";";
  X509Ptr ca = makeCertificate(forgedCa, forgedCa, testKey(3), testKey(3), 5);
  X509Ptr leaf = makeCertificate("Leaf", forgedCa, testKey(2), testKey(3), 6);
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, ca.get());
  PKCS12* p12 = PKCS12_create("pw", "leaf", testKey(2), leaf.get(), chain, 0, 0, 0, 0, 0);
  sk_X509_free(chain);
  ASSERT_NE(nullptr, p12);
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  ASSERT_GT(length, 0);
  writeFile(file("forged.p12"), std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  import(file("forged.p12"), "pw", "leaf");

  const std::string lists = file("lists");
  std::filesystem::create_directories(lists);
  ASSERT_EQ(0, runTool("WexlGetKeyIdListTok", withToken({"-indexfile", file("index"), "-path", lists})).exitCode);
  const std::vector<std::string> caLines = lines(readFile(lists + "/calist"));
  // One line per CA certificate: the test CA of user.p12 and the forger.
  EXPECT_EQ(2u, caLines.size());
  for (const std::string& line : caLines) {
    SCOPED_TRACE(line);
    writeFile(file("certid"), line);
    EXPECT_EQ(0, runTool("WexlDeleteCertificate", withToken({"-incertidfile", file("certid")})).exitCode);
  }

  // The user's line, its label holding "KeyId=", names the user's own key.
  std::string userLine;
  for (const std::string& line : lines(readFile(lists + "/userlist"))) {
    if (line.find("KeyLabel=mine") != std::string::npos) userLine = line;
  }
  EXPECT_EQ("TokenLabel=Alpha:KeyLabel=mine%2CKeyId%3D" + victimId + "%3B,KeyId=" + userId + ";\n", userLine);
  writeFile(file("certid"), userLine);
  EXPECT_EQ(0, runTool("WexlViewCertificate", withToken({"-incertidfile", file("certid"), "-outfile", file("view")}))
                   .exitCode);
  EXPECT_NE(std::string::npos, readFile(file("view")).find("Test User"));
  // Both the user's and the victim's certificates are still there.
  ASSERT_EQ(0, runTool("WexlGetKeyIdListTok", withToken({"-indexfile", file("index"), "-path", lists})).exitCode);
  const std::string all = readFile(lists + "/userlist") + readFile(lists + "/peoplelist");
  EXPECT_NE(std::string::npos, all.find("KeyId=" + userId + ";")) << all;
  EXPECT_NE(std::string::npos, all.find("KeyId=" + victimId + ";")) << all;
}

}  // namespace
}  // namespace zudtest
