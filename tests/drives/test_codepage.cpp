// The process code page: how the environment chooses it, and how names
// convert, compare and cut in 850 and in 1208.
#include <gtest/gtest.h>

#include <string>

#include "codepage_scope.h"
#include "dos/codepage.h"
#include "dos/cp850.h"
#include "dos/os2_names.h"
#include "os2.h"

using namespace zarvel::dos;

TEST(Codepage, TheEnvironmentChoosesIt) {
  struct Case {
    const char *chosen, *lcAll, *lcCtype, *lang;
    ULONG want;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 850},
      {nullptr, nullptr, nullptr, "C", 850},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", 1208},
      {nullptr, nullptr, nullptr, "de_DE.utf8@euro", 1208},
      {nullptr, nullptr, nullptr, "de_DE.ISO-8859-1", 850},
      {nullptr, nullptr, "C.UTF-8", "de_DE.ISO-8859-1", 1208},
      {nullptr, "POSIX", "C.UTF-8", "en_US.UTF-8", 850},
      {nullptr, "", "", "ru_RU.UTF-8", 1208},
      {"850", nullptr, nullptr, "ru_RU.UTF-8", 850},
      {"1208", nullptr, nullptr, "C", 1208},
      {"437", nullptr, nullptr, "ru_RU.UTF-8", 1208},
      {"", "C", nullptr, nullptr, 850},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CodepageOfEnvironment(c.chosen, c.lcAll, c.lcCtype, c.lang), c.want)
        << (c.chosen ? c.chosen : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Codepage, DosQueryCpAnswersTheProcessCodepageFirst) {
  for (ULONG cp : {850u, 1208u}) {
    InCodepage in(cp);
    ULONG list[4] = {};
    ULONG cb = 0;
    EXPECT_EQ(DosQueryCp(sizeof list, list, &cb), NO_ERROR);
    EXPECT_EQ(cb, 3 * sizeof(ULONG));
    EXPECT_EQ(list[0], cp);
    EXPECT_EQ(DosQueryCp(sizeof(ULONG), list, &cb), ERROR_CPLIST_TOO_SMALL);
    EXPECT_EQ(cb, sizeof(ULONG));
    EXPECT_EQ(list[0], cp);
    EXPECT_EQ(DosQueryCp(2, list, &cb), ERROR_INVALID_PARAMETER);
  }
}

// Names a user may meet on a stick, each with a spelling that must count as
// the same name in 1208: another case, or the decomposed form.
TEST(Codepage, NamesInAnyScriptCompareWithoutCaseAndForm) {
  InCodepage in(1208);
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"Фото", "ФОТО", true},
      {"Фото", "фото", true},
      {"Ελληνικά", "ΕΛΛΗΝΙΚΆ", true},
      {"ΟΔΟΣ", "οδος", true},     // final sigma folds as sigma
      {"音楽", "音楽", true},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret capital and small long I: 4 bytes each
      {"Café", "Cafe\xCC\x81", true},                   // composed against decomposed
      {"CAFÉ", "cafe\xCC\x81", true},
      {"Ǆ", "ǆ", true},
      {"Фото", "Фото2", false},
      {"Straße", "STRASSE", false},  // simple folding: one character for one
      {"Café", "Cafe", false},
      {"a\xCC\x88", "\xC3\xA4", true},  // ä decomposed and composed
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NamesEqualNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same) << c.a << " / " << c.b;
  }
  // Bytes that are not UTF-8 compare only as themselves.
  EXPECT_TRUE(NamesEqualNoCase("\xFF" "A", "\xFF" "A"));
  EXPECT_FALSE(NamesEqualNoCase("\xFF" "A", "\xFF" "a"));
}

TEST(Codepage, Codepage850ComparesAsBefore) {
  InCodepage in(850);
  EXPECT_TRUE(NamesEqualNoCase("caf\x82", "CAF\x90"));  // café / CAFÉ
  EXPECT_FALSE(NamesEqualNoCase("caf\x82", "cafe"));
  EXPECT_EQ(FoldName("caf\x82"), Cp850FoldCase("caf\x82"));
}

TEST(Codepage, TextsConvertByTheProcessCodepage) {
  const std::string cyrillic = "Фото", latin = "Café", broken = "a\xC3";
  {
    InCodepage in(850);
    EXPECT_FALSE(Utf8ToText(cyrillic));
    EXPECT_EQ(Utf8ToText(latin), std::optional<std::string>("Caf\x82"));
    EXPECT_EQ(TextToUtf8("Caf\x82"), latin);
    EXPECT_FALSE(HostNameToOs2(cyrillic));
    EXPECT_FALSE(CodepageHolds(U'Ф'));
    EXPECT_TRUE(CodepageHolds(U'é'));
  }
  {
    InCodepage in(1208);
    EXPECT_EQ(Utf8ToText(cyrillic), cyrillic);
    EXPECT_EQ(Utf8ToText(latin), latin);
    EXPECT_FALSE(Utf8ToText(broken));
    EXPECT_EQ(TextToUtf8(cyrillic), cyrillic);
    EXPECT_EQ(HostNameToOs2(cyrillic), cyrillic);
    EXPECT_EQ(HostNameToOs2("\xF0\x9F\x93\x81 Música"), "\xF0\x9F\x93\x81 Música");
    EXPECT_FALSE(HostNameToOs2(broken));
    EXPECT_FALSE(HostNameToOs2("Фото?"));
    EXPECT_TRUE(IsValidOs2Name("音楽"));
    EXPECT_FALSE(IsValidOs2Name("\xFF"));
    EXPECT_TRUE(CodepageHolds(U'Ф'));
  }
  // Shown: a character the code page lacks, and each byte that is no
  // character, stand for themselves; nothing after them is lost.
  struct Shown {
    ULONG cp;
    std::string utf8, want;
  } shown[] = {
      {1208, "\xC3" "AB", "?AB"}, {1208, "Фо\xFFто", "Фо?то"}, {1208, "a\xE9\x9F", "a??"},
      {850, "Фото", "????"}, {850, "Café\xC3", "Caf\x82?"},
  };
  for (const Shown &c : shown) {
    InCodepage in(c.cp);
    EXPECT_EQ(Utf8ToTextShown(c.utf8, '?'), c.want) << c.utf8;
  }
}

TEST(Codepage, CutsNeverSplitACharacter) {
  InCodepage in(1208);
  struct Case {
    std::string text;
    size_t max, want;
  } cases[] = {
      {"ФФ", 3, 2}, {"ФФ", 4, 4}, {"ФФ", 1, 0}, {"a音", 3, 1}, {"a音", 4, 4},
      {"\xF0\x90\x90\x80x", 3, 0}, {"\xF0\x90\x90\x80x", 4, 4}, {"abc", 2, 2}, {"abc", 9, 3},
      // bytes that belong to no character are cut between like any
      {"\xA9\xA9\xA9\xA9\xA9", 4, 4}, {"ab\xFF\xFF", 3, 3},
  };
  for (const Case &c : cases) EXPECT_EQ(CutAtCharacter(c.text, c.max), c.want) << c.text << " " << c.max;
  InCodepage in850(850);
  EXPECT_EQ(CutAtCharacter("\x82\x82\x82", 2), 2u);
}
