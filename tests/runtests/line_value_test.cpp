/*
 * Checks runtests::lineValue, which looks up one key in a line of fields. It sets value only for a
 * non-empty value of at most 256 characters, ended by a comma, a semicolon, a line end or the end
 * of the string. Values are percent-decoded. A repeated key, a bad escape, an '=' inside a value
 * or a field without '=' gives false.
 */
#include "tools/runtests/driver/line_value.h"

#include <gtest/gtest.h>

namespace {

TEST(RuntestsLineValue, TakesTheValueUpToTheFirstSeparator) {
  struct Case {
    std::string line;
    std::string key;
    bool present;
    std::string value;
  };
  const std::string longest(256, 'v');
  const Case cases[] = {
      {"TokenLabel=Personal,TokenManufacturer=zud;\n", "TokenLabel", true, "Personal"},
      {"CERTTYPE=user,FILEPATH=/data/userlist;\n", "FILEPATH", true, "/data/userlist"},
      {"CERTTYPE=ca,FILEPATH=/data/calist;\r\n", "CERTTYPE", true, "ca"},
      {"FILEPATH=/data/list\n", "FILEPATH", true, "/data/list"},
      {"FILEPATH=/data/list", "FILEPATH", true, "/data/list"},
      {"FILEPATH=a b;", "FILEPATH", true, "a b"},
      {"CERTTYPE=,FILEPATH=x;", "CERTTYPE", false, ""},
      {"CERTTYPE=;FILEPATH=x;", "CERTTYPE", false, ""},
      {"CERTTYPE=\n", "CERTTYPE", false, ""},
      {"FILEPATH=x;", "CERTTYPE", false, ""},
      {"", "TokenLabel", false, ""},
      {"TokenLabel=" + longest + ";", "TokenLabel", true, longest},
      {"TokenLabel=" + longest + "w;", "TokenLabel", false, ""},
      // Values are decoded; a line that is not a line of fields, or names a
      // field twice, gives nothing.
      {"TokenLabel=My%3BToken%0A,TokenManufacturer=x;\n", "TokenLabel", true, "My;Token\n"},
      {"CERTTYPE=user,FILEPATH=/d%2Cx/userlist;\n", "FILEPATH", true, "/d,x/userlist"},
      {"CERTTYPE=ca,CERTTYPE=user;", "CERTTYPE", false, ""},
      {"TokenLabel=a%4;", "TokenLabel", false, ""},
      {"TokenLabel=a%zz;", "TokenLabel", false, ""},
      {"TokenLabel=a=b;", "TokenLabel", false, ""},
      {"TokenLabel=a,junk;", "TokenLabel", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starting from "unchanged" shows that a false result leaves the output as it was.
    std::string value = "unchanged";
    EXPECT_EQ(runtests::lineValue(c.line, c.key, value), c.present);
    EXPECT_EQ(value, c.present ? c.value : "unchanged");
  }
}

}  // namespace
