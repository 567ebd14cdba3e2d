// Code page 850: the table against the C library's converter, letter case,
// and which names may enter the program.
#include <gtest/gtest.h>
#include <iconv.h>

#include "dos/cp850.h"
#include "dos/os2_names.h"

using namespace zarvel::dos;

namespace {

// The C library's UTF-8 text for one code page 850 byte.
std::string IconvUtf8(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "IBM850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char *pin = in, *pout = out;
  size_t nin = 1, nout = sizeof out;
  size_t r = iconv(cd, &pin, &nin, &pout, &nout);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) ? "?" : std::string(out, pout);
}

}  // namespace

TEST(Cp850, TableAgreesWithIconvForEveryPrintableByte) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // DEL: a control character here
    unsigned char byte = static_cast<unsigned char>(b);
    std::string utf8 = Cp850ToUtf8(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(utf8, IconvUtf8(byte)) << "byte 0x" << std::hex << b;
    std::optional<std::string> back = Utf8ToCp850(utf8);
    ASSERT_TRUE(back) << "byte 0x" << std::hex << b;
    EXPECT_EQ(*back, std::string(1, static_cast<char>(byte)));
  }
}

TEST(Cp850, Utf8WithoutCp850FormIsRefused) {
  EXPECT_FALSE(Utf8ToCp850("\xE6\x97\xA5"));        // a CJK character
  EXPECT_FALSE(Utf8ToCp850("\xE2\x82\xAC"));        // the euro sign
  EXPECT_FALSE(Utf8ToCp850("a\xC3"));               // cut sequence
  EXPECT_FALSE(Utf8ToCp850("\xC0\xAF"));            // overlong slash
  EXPECT_FALSE(Utf8ToCp850("\xED\xA0\x80"));        // surrogate
  EXPECT_EQ(Utf8ToCp850("M\xC3\xBCller"), std::string("M\x81ller"));
}

TEST(Cp850, LetterCaseFoldsAccentedLetters) {
  EXPECT_TRUE(Cp850EqualNoCase("M\x81LLER", "m\x9Aller"));  // ü / Ü
  EXPECT_TRUE(Cp850EqualNoCase("\x82t\x82", "\x90T\x90"));  // é / É
  EXPECT_TRUE(Cp850EqualNoCase("\xA4", "\xA5"));            // ñ / Ñ
  EXPECT_FALSE(Cp850EqualNoCase("\xE1", "SS"));              // ß has no capital here
  EXPECT_FALSE(Cp850EqualNoCase("a", "ab"));
  EXPECT_EQ(Cp850FoldCase("data\x87"), "DATA\x80");         // ç -> Ç
}

TEST(Cp850, ValidOs2Names) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"DATA", true},        {"my cd", true},         {".hidden", true},
      {"M\x81ller", true},   {"", false},             {"a\"b", false},
      {"a|b", false},        {"a<b", false},          {"a>b", false},
      {"a*b", false},        {"a?b", false},          {"a:b", false},
      {"a\\b", false},       {"a/b", false},          {"a\x01" "b", false},
      {"a\x7F", false},      {std::string(255, 'x'), true}, {std::string(256, 'x'), false},
      {" lead", true},       {"a.b", true},           {"a.", false},
      {"a ", false},         {" ", false},            {"...", false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsValidOs2Name(c.name), c.valid) << c.name;
}

// A typed component becomes what OS/2 makes of it, or is refused as OS/2
// refuses it.
TEST(Cp850, TypedNamesAsOs2TakesThem) {
  struct Case {
    std::string typed;
    APIRET rc;
    std::string name;
  } cases[] = {
      {"DATA", NO_ERROR, "DATA"},
      {"trail.", NO_ERROR, "trail"},
      {"a. .. ", NO_ERROR, "a"},
      {" lead", NO_ERROR, " lead"},
      {"a.b", NO_ERROR, "a.b"},
      {" ", ERROR_INVALID_NAME, ""},
      {"   ", ERROR_INVALID_NAME, ""},
      {"...", ERROR_INVALID_NAME, ""},
      {". .", ERROR_INVALID_NAME, ""},
      {"", ERROR_INVALID_NAME, ""},
      {"a?.", ERROR_INVALID_NAME, ""},
      {std::string(255, 'x') + "", NO_ERROR, std::string(255, 'x')},
      {std::string(254, 'x') + ".", NO_ERROR, std::string(254, 'x')},
      {std::string(256, 'x'), ERROR_FILENAME_EXCED_RANGE, ""},
  };
  for (const Case &c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(Os2NameOf(c.typed, name), c.rc) << '"' << c.typed << '"';
    EXPECT_EQ(name, c.rc == NO_ERROR ? c.name : "unchanged") << '"' << c.typed << '"';
  }
}

TEST(Cp850, HostNamesThatMayEnter) {
  EXPECT_EQ(HostNameToOs2("M\xC3\xBCller"), std::optional<std::string>("M\x81ller"));
  EXPECT_FALSE(HostNameToOs2("\xE6\x97\xA5\xE6\x9C\xAC"));  // outside code page 850
  EXPECT_FALSE(HostNameToOs2("what?"));
  EXPECT_FALSE(HostNameToOs2("tab\there"));
  EXPECT_FALSE(HostNameToOs2("\xFF\xFE"));                  // not UTF-8
  EXPECT_FALSE(HostNameToOs2("dot."));                      // OS/2 could not reach it
}
