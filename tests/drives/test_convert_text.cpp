// DosConvertText: a text from one code page into the other, refused or
// with stand-ins where the other lacks a character, never cut.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "os2.h"

namespace {

struct Converted {
  APIRET rc;
  std::string text;
};

Converted Convert(ULONG cpFrom, const std::string &text, ULONG cpTo, CHAR chSubst = 0, ULONG cbOut = 260) {
  std::string out(cbOut, '#');
  APIRET rc = DosConvertText(cpFrom, text.c_str(), cpTo, chSubst, out.data(), cbOut);
  return {rc, out.substr(0, out.find('\0'))};
}

TEST(ConvertText, BetweenTheCodepages) {
  struct Case {
    ULONG from;
    std::string text;
    ULONG to;
    CHAR subst;
    APIRET rc;
    std::string want;
  } cases[] = {
      {850, "Caf\x82 \x8E\x99\x9A\xE1", 1208, 0, NO_ERROR, "Café ÄÖÜß"},
      {1208, "Café ÄÖÜß", 850, 0, NO_ERROR, "Caf\x82 \x8E\x99\x9A\xE1"},
      {1208, "Фото", 850, 0, ERROR_INVALID_DATA, ""},
      {1208, "Фото", 850, '?', NO_ERROR, "????"},
      {1208, "Ελληνικά é", 850, '?', NO_ERROR, "???????? \x82"},
      {1208, "音楽 \xF0\x90\x90\x80", 850, '?', NO_ERROR, "?? ?"},
      {1208, "Cafe\xCC\x81", 850, 0, ERROR_INVALID_DATA, ""},  // 850 has no combining accent
      {1208, "Cafe\xCC\x81", 850, '?', NO_ERROR, "Cafe?"},
      {1208, "a\xFF" "b\xC3", 850, 0, ERROR_INVALID_DATA, ""},   // not UTF-8
      {1208, "a\xFF" "b\xC3", 850, '?', NO_ERROR, "a?b?"},
      {1208, "a\xFF" "b", 1208, 0, ERROR_INVALID_DATA, ""},
      {1208, "a\xFF" "b", 1208, '?', NO_ERROR, "a?b"},
      {1208, "Фото 音楽 \xF0\x90\x90\x80", 1208, 0, NO_ERROR, "Фото 音楽 \xF0\x90\x90\x80"},
      {850, "\x01\x7F\xFF\xB0", 850, 0, NO_ERROR, "\x01\x7F\xFF\xB0"},
      {850, "x", 437, 0, ERROR_INVALID_PARAMETER, ""},
      {437, "x", 850, '?', ERROR_INVALID_PARAMETER, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Converted got = Convert(c.from, c.text, c.to, c.subst);
    EXPECT_EQ(got.rc, c.rc);
    EXPECT_EQ(got.text, c.want);
  }
}

// Every character of 850 has a UTF-8 form of its own and comes back from it.
TEST(ConvertText, Every850CharacterComesBackFromUtf8) {
  std::set<std::string> forms;
  for (int b = 1; b < 256; b++) {
    std::string one(1, static_cast<char>(b));
    Converted utf8 = Convert(850, one, 1208);
    ASSERT_EQ(utf8.rc, NO_ERROR) << b;
    EXPECT_TRUE(forms.insert(utf8.text).second) << b;
    Converted back = Convert(1208, utf8.text, 850);
    EXPECT_EQ(back.rc, NO_ERROR) << b;
    EXPECT_EQ(back.text, one) << b;
  }
}

// The result goes whole with its terminator or not at all: a text that
// needs one byte more than there is leaves the empty text.
TEST(ConvertText, AResultThatDoesNotFitIsNeverCut) {
  const std::string accents(5, '\x82');  // 10 bytes in UTF-8
  EXPECT_EQ(Convert(850, accents, 1208, 0, 11).rc, NO_ERROR);
  EXPECT_EQ(Convert(850, accents, 1208, 0, 11).text, "ééééé");
  for (CHAR subst : {'\0', '?'}) {
    Converted got = Convert(850, accents, 1208, subst, 10);
    EXPECT_EQ(got.rc, ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(got.text, "");
  }
  // 259 bytes of two-byte characters and a backslash fill a path exactly.
  std::string path = "\\";
  for (int n = 0; n < 129; n++) path += "Ж";
  EXPECT_EQ(Convert(1208, path, 1208, 0, 260).text, path);
  EXPECT_EQ(Convert(1208, path + "Ж", 1208, 0, 260).rc, ERROR_BUFFER_OVERFLOW);
  CHAR buf[4] = "xyz";
  EXPECT_EQ(DosConvertText(850, "a", 1208, 0, buf, 0), ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(buf, "xyz");
  EXPECT_EQ(DosConvertText(850, nullptr, 1208, 0, buf, sizeof buf), ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(buf, "");
}

}  // namespace
