/*
 * Tests the descriptor text stored in an object's comment. descBuild writes "label=…;", then
 * either "id=…;" or "application=…;", then one NUL, and adds hex fields when a value cannot stand
 * as plain text. descGetField and descField read a field back out. The cases pin down exact
 * layouts, the lookup rules and byte-for-byte round trips of arbitrary values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "module/store/descriptor.h"

namespace zud {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Descriptor, BuildsBothLayouts) {
  // An absent id is still written, as an empty "id=;" field.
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
  // Per these cases: an empty field counts as not found, and text after the first NUL is ignored.
  // A key's text is matched even inside another value, as with "grid=9" yielding id 9. A valid hex
  // field, in either letter case, overrides the plain one. An odd-length or non-hex field falls
  // back to the plain field.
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
      {"hex field", "label=k;id=;idhex=3b02;" + nul, descId, true, "\x3b\x02"},
      {"upper-case hex", "label=k;id=;idhex=3B02;" + nul, descId, true, "\x3b\x02"},
      {"hex label over its plain prefix", "label=k;id=1;labelhex=6b3b;" + nul, descLabel, true, "k;"},
      {"odd hex falls back to the plain field", "label=ab;id=;labelhex=6b3;" + nul, descLabel, true, "ab"},
      {"bad hex falls back to the plain field", "label=ab;id=;labelhex=zz;" + nul, descLabel, true, "ab"},
      {"empty hex field", "label=ab;id=;idhex=;" + nul, descId, false, ""},
      {"hex field name inside a value", "label=xidhex=41;id=7;" + nul, descId, true, "7"},
      {"hex field after the NUL", "label=a;id=1;" + nul + "idhex=41;", descId, true, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = bytes(c.descriptor);
    CK_ULONG length = 0;
    // The first call passes a null buffer and only sets the length.
    EXPECT_EQ(c.found, descGetField(d.data(), d.size(), c.key, nullptr, &length));
    if (!c.found) continue;
    EXPECT_EQ(c.value.size(), length);
    // The buffer is exactly the reported length and pre-filled with '?', so any byte left
    // unwritten shows up in the comparison.
    std::string out(length, '?');
    EXPECT_TRUE(descGetField(d.data(), d.size(), c.key, reinterpret_cast<unsigned char*>(&out[0]), &length));
    EXPECT_EQ(c.value, out);
  }
}

// Every byte string comes back from a descriptor byte for byte; values
// that can stand as they are keep the plain layout.
TEST(Descriptor, EveryValueRoundTrips) {
  const std::string nul(1, '\0');
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  struct Case {
    const char* name;
    std::string value;
    bool plain;
  };
  // A value is expected to stay plain unless it holds a NUL, a ';', "id=" or "application=".
  // "label=" inside a value and hex field names without a ';' before them stay plain.
  const Case cases[] = {
      {"text", "My Cert", true},
      {"binary without NUL or ;", "\x01\xff\x80", true},
      {"CR and LF", "a\r\nb", true},
      {"0xff", "\xff", true},
      {"= and spaces", "CN=Alice Example", true},
      {"label= inside", "xlabel=y", true},
      {"NUL", "11" + nul + "3b22", false},
      {"leading NUL", nul + "a", false},
      {";", "\x11\x3b\x22", false},
      {"; and id=", "k;id=0a0b", false},
      {"id=", "grid=9", false},
      {"application=", "app application=x", false},
      {"hex field names", "labelhex=41", true},
      {"hex field after ;", ";idhex=41;labelhex=41;applicationhex=41;", false},
      {"every byte", allBytes, false},
      {"long", std::string(700, 'x') + ";" + std::string(300, '\xfe'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value is built as the label and as the second field, once with each second-field
    // layout.
    for (const char* second : {descId, descApplication}) {
      SCOPED_TRACE(second);
      const Bytes d = descBuild(c.value.data(), c.value.size(), second, c.value.data(), c.value.size());
      Bytes label, other;
      ASSERT_TRUE(descField(d, descLabel, label));
      ASSERT_TRUE(descField(d, second, other));
      EXPECT_EQ(bytes(c.value), label);
      EXPECT_EQ(bytes(c.value), other);
      if (c.plain) {
        // Plain values must produce exactly the text that a descriptor without hex fields has.
        EXPECT_EQ(bytes(std::string(descLabel) + c.value + ";" + second + c.value + ";" + nul), d);
      }
      // One NUL, at the end: the text a reader takes is the whole descriptor.
      EXPECT_EQ(d.end() - 1, std::find(d.begin(), d.end(), '\0'));
    }
  }
}

// A value that cannot stand as it is keeps its plain field up to the first troublesome byte, and a
// hex field then holds the whole value. For example, "k;id=0a0b" leaves the plain label "k",
// "\x11\x00\x3b\x22" leaves "\x11" before the NUL, and "grid=9" leaves "gr" before "id=".
TEST(Descriptor, ValuesThatCannotStandAsTheyAreKeepAPlainPrefix) {
  const std::string nul(1, '\0');
  EXPECT_EQ(bytes("label=k;id=;labelhex=6b3b69643d30613062;idhex=3b02;" + nul),
            descBuild("k;id=0a0b", 9, descId, "\x3b\x02", 2));
  EXPECT_EQ(bytes("label=l;id=\x11;idhex=11003b22;" + nul), descBuild("l", 1, descId, "\x11\x00\x3b\x22", 4));
  EXPECT_EQ(bytes("label=gr;application=a;labelhex=677269643d39;" + nul),
            descBuild("grid=9", 6, descApplication, "a", 1));
  // An empty value stays an empty plain field, as before: not found.
  const Bytes empty = descBuild("", 0, descId, "", 0);
  EXPECT_EQ(bytes("label=;id=;" + nul), empty);
  Bytes out;
  EXPECT_FALSE(descField(empty, descLabel, out));
  EXPECT_FALSE(descField(empty, descId, out));
}

TEST(Descriptor, CopiesOnlyIntoABufferThatIsLargeEnough) {
  // The label "label" needs 5 bytes, one more than the 4 given in `length` below.
  auto d = descBuild("label", 5, descId, "id", 2);
  unsigned char out[8] = "-------";
  CK_ULONG length = 4;
  // When the buffer is too small, the call still reports the field as found and sets the needed
  // length, 5. It copies nothing, so `out` keeps its dashes.
  EXPECT_TRUE(descGetField(d.data(), d.size(), descLabel, out, &length));
  EXPECT_EQ(5u, length);
  EXPECT_EQ(std::string("-------"), std::string(reinterpret_cast<char*>(out)));
  CK_ULONG none = 99;
  // A null descriptor finds nothing and sets the length to 0.
  EXPECT_FALSE(descGetField(nullptr, 0, descLabel, out, &none));
  EXPECT_EQ(0u, none);
}

}  // namespace
}  // namespace zud
