#include <gtest/gtest.h>

#include <string>

#include "module/store/descriptor.h"

namespace zud {
namespace {

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Descriptor, BuildsBothLayouts) {
  EXPECT_EQ(bytes(std::string("label=My Cert;id=;") + '\0'), descBuild("My Cert", 7, descId, nullptr, 0));
  EXPECT_EQ(12u, descBuild(nullptr, 0, descId, nullptr, 5).size()) << "no label, no id: 11 characters and NUL";
  EXPECT_EQ(bytes(std::string("label=x;application=app;") + '\0'), descBuild("x", 1, descApplication, "app", 3));
}

TEST(Descriptor, FieldLookup) {
  struct Case {
    const char* name;
    std::string descriptor;
    const char* key;
    bool found;
    std::string value;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"label", "label=My Cert;id=\x01\x02;" + nul, descLabel, true, "My Cert"},
      {"id", "label=My Cert;id=\x01\x02;" + nul, descId, true, "\x01\x02"},
      {"application", "label=l;application=app;" + nul, descApplication, true, "app"},
      {"empty label", "label=;id=7;" + nul, descLabel, false, ""},
      {"empty id", "label=l;id=;" + nul, descId, false, ""},
      {"no application in key layout", "label=l;id=1;" + nul, descApplication, false, ""},
      {"bare label with NUL", "plain text" + nul, descLabel, true, "plain text" + nul},
      {"bare label without NUL", "plain text", descLabel, true, "plain text"},
      {"bare text has no id", "plain text" + nul, descId, false, ""},
      {"id= inside the label wins", "label=grid=9;id=1;" + nul, descId, true, "9"},
      {"value without closing ;", "label=abc" + nul, descLabel, true, "abc"},
      {"text ends at the first NUL", "label=a" + nul + "id=5;", descId, false, ""},
      {"long descriptor", "label=" + std::string(600, 'L') + ";id=42;" + nul, descId, true, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = bytes(c.descriptor);
    CK_ULONG length = 0;
    EXPECT_EQ(c.found, descGetField(d.data(), d.size(), c.key, nullptr, &length));
    if (!c.found) continue;
    EXPECT_EQ(c.value.size(), length);
    std::string out(length, '?');
    EXPECT_TRUE(descGetField(d.data(), d.size(), c.key, reinterpret_cast<unsigned char*>(&out[0]), &length));
    EXPECT_EQ(c.value, out);
  }
}

TEST(Descriptor, CopiesOnlyIntoABufferThatIsLargeEnough) {
  auto d = descBuild("label", 5, descId, "id", 2);
  unsigned char out[8] = "-------";
  CK_ULONG length = 4;
  EXPECT_TRUE(descGetField(d.data(), d.size(), descLabel, out, &length));
  EXPECT_EQ(5u, length);
  EXPECT_EQ(std::string("-------"), std::string(reinterpret_cast<char*>(out)));
  CK_ULONG none = 99;
  EXPECT_FALSE(descGetField(nullptr, 0, descLabel, out, &none));
  EXPECT_EQ(0u, none);
}

}  // namespace
}  // namespace zud
