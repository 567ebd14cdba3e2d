// The text form read by iniload: what it accepts and the line each error
// is reported on.
#include <gtest/gtest.h>

#include "ini_text.h"
#include "prf_test_util.h"

using namespace prftest;
using zarvel::initext::TextError;
using zarvel::initext::TextToProfile;

namespace {

// One text exercises the accepted forms together: CRLF and LF line ends, blank and comment lines,
// indentation by tab or spaces, a key and an application without content, and a last line that has
// no newline.
TEST(IniText, AcceptedForms) {
  const std::string text =
      "# a comment\r\n"
      "\n"
      "app \"A \\\"q\\\" \\\\ \\xfF\"\r\n"
      "\tkey \"t\" text \"a\\x00b\\x00\"\n"
      "  # comment between keys\n"
      "  key \"h\" hex 0102 03\n"
      "      0405\n"
      "\n"
      "  060708\n"
      "  key \"e\" hex\n"
      "app \"Empty\"\n"
      "app \"Z\"\n"
      "  key \"x\" text \"\"";
  TextError error;
  std::optional<zarvel::prf::Profile> p = TextToProfile(text, error);
  ASSERT_TRUE(p) << error.line << ": " << error.message;
  // The hex value of h runs on over a comment-free blank line: 0102 03, then 0405, then 060708
  // give the bytes 1 to 8. The text value keeps both of its zero bytes, hence the explicit length
  // 4, and \xfF shows that escape digits may be of either case.
  Contents expected = {
      {"A \"q\" \\ \xff", {{"t", B(std::string("a\0b\0", 4))}, {"h", {1, 2, 3, 4, 5, 6, 7, 8}}, {"e", {}}}},
      {"Empty", {}},
      {"Z", {{"x", {}}}},
  };
  EXPECT_EQ(ToContents(*p), expected);
}

TEST(IniText, ErrorsNameTheirLine) {
  struct Case {
    std::string text;
    size_t line;
    const char *says;
  };
  const Case cases[] = {
      {"key \"k\" text \"v\"\n", 1, "before the first application"},
      {"app \"A\"\napp \"A\"\n", 2, "twice"},
      {"app \"A\"\n key \"k\" text \"v\"\n key \"k\" hex 00\n", 3, "twice"},
      {"app \"A\"\n key \"k\" hex 00\n 11\n key \"k\" text \"x\"\n", 4, "twice"},
      {"app \"A\"\n key \"k\" hex 0\n", 2, "pairs"},
      {"app \"A\"\n key \"k\" hex\n  zz\n", 3, "pairs"},
      {"app \"A\"\n key \"k\" text \"open\n", 2, "closing quote"},
      {"app \"A\"\n key \"k\" text \"bad \\q\"\n", 2, "escape"},
      {"app \"A\"\n key \"k\" text \"\\x4\"\n", 2, "escape"},
      {"app \"A\"\n key \"k\" text \"tab\there\"\n", 2, "printable"},
      {"app \"\"\n", 1, "must not be empty"},
      {"app \"a\\x00b\"\n", 1, "zero byte"},
      {"app \"A\"\n key \"\" text \"v\"\n", 2, "must not be empty"},
      {"app \"A\" extra\n", 1, "unexpected"},
      {"app \"A\"\n key \"k\" text \"a\" more\n", 2, "unexpected"},
      {"app \"A\"\n key \"k\" blob \"x\"\n", 2, "text"},
      {"app A\n", 1, "quoted"},
      {"garbage\n", 1, "expected app, key"},
      {"app \"A\"\n key \"k\" text \"v\"\n 00\n", 3, "expected app, key"},
      {"app \"A\"\n key \"big\" hex\n" + std::string(2 * 65536, '0') + "\n", 2, "longer than 65535"},
  };
  for (const Case &c : cases) {
    TextError error;
    EXPECT_FALSE(TextToProfile(c.text, error)) << c.text.substr(0, 60);
    // The line must match exactly, but the message only has to contain the fragment, so its
    // wording can change around it.
    EXPECT_EQ(error.line, c.line) << c.text.substr(0, 60);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text.substr(0, 60) << " -> " << error.message;
  }
}

}  // namespace
