// The code page of the profile's links: a profile written in 850 or in 1208
// is read and written in either without a link lost or altered. A name the
// run's code page holds, and that fits its field there, is taken over; any
// other link stays byte for byte as it was stored, shown on its page with
// stand-ins for its names, never linked or edited, and written back marked
// with its code page.
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codepage_scope.h"
#include "dos/codepage.h"
#include "program.h"

namespace {

const ULONG CD1 = 0x1234ABCD;

std::string Repeat(const std::string &text, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += text;
  return out;
}

INI_ITEM Link(char drive, const std::string &tvfsDir, const std::string &linkDir, const std::string &mediaName = "") {
  return StoredLink(drive, tvfsDir.c_str(), linkDir.c_str(), CD1, "-r ", mediaName.c_str());
}

using Codepages = std::map<std::string, ULONG>;

class ProfileCodepage : public ::testing::Test {
 protected:
  World world;
  Program program{world};

  void SetUp() override {
    // No medium in E:: nothing is linked, the records are all there is.
    world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nE: removable sim\n");
    program.StoreDrives({{'T', {1, 0}}});
  }
  fs::path Ini() { return world.home / "ZARVEL.INI"; }

  // The links, and the values of "TVFS-Codepage" ("cp" and the marks).
  void Store(const std::vector<INI_ITEM> &links, const Codepages &codepages) {
    program.StoreLinks(links);
    HINI hini = PrfOpenProfile(NULLHANDLE, Ini().c_str());
    for (auto &[key, cp] : codepages) PrfWriteProfileData(hini, "TVFS-Codepage", key.c_str(), &cp, sizeof cp);
    PrfCloseProfile(hini);
  }
  Codepages Stored() {
    Codepages values;
    HINI hini = PrfOpenProfile(NULLHANDLE, Ini().c_str());
    ULONG cb = 0;
    if (!PrfQueryProfileSize(hini, "TVFS-Codepage", nullptr, &cb)) cb = 0;
    std::string names(cb, '\0');
    PrfQueryProfileData(hini, "TVFS-Codepage", nullptr, names.data(), &cb);
    for (size_t at = 0; at < names.size() && names[at]; at += strlen(&names[at]) + 1) {
      ULONG cp = 0, cbValue = sizeof cp;
      EXPECT_TRUE(PrfQueryProfileData(hini, "TVFS-Codepage", &names[at], &cp, &cbValue));
      EXPECT_EQ(cbValue, sizeof cp) << &names[at];
      values[&names[at]] = cp;
    }
    PrfCloseProfile(hini);
    return values;
  }
  // A start and a close in the code page, the window looked at between.
  void Run(ULONG cp, const std::function<void()> &look = {}) {
    SCOPED_TRACE("in " + std::to_string(cp));
    InCodepage in(cp);
    program.Start();
    if (look) look();
    program.Close();
  }
  std::vector<PCNRITEM> Records() { return Program::Records(program.PageOf('T')); }
  static void ExpectSaved(const std::vector<INI_ITEM> &saved, const std::vector<INI_ITEM> &want) {
    ASSERT_EQ(saved.size(), want.size());
    for (size_t n = 0; n < want.size(); n++)
      EXPECT_EQ(memcmp(&saved[n], &want[n], sizeof(INI_ITEM)), 0) << n << ": " << saved[n].szTVFSDir;
  }
};

// What the record on the page holds and whether it is kept as stored.
struct Shown {
  ULONG keptCp;
  std::string tvfsDir, linkDir, mediaName;
};

void ExpectShown(const std::vector<PCNRITEM> &records, const std::vector<Shown> &want) {
  ASSERT_EQ(records.size(), want.size());
  for (size_t n = 0; n < want.size(); n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(records[n]->ulKeptCp, want[n].keptCp);
    EXPECT_EQ(records[n]->szTVFSDir, want[n].tvfsDir);
    EXPECT_EQ(records[n]->szLinkDir, want[n].linkDir);
    EXPECT_EQ(records[n]->szMediaName, want[n].mediaName);
    EXPECT_EQ((records[n]->rc.flRecordAttr & CRA_RECORDREADONLY) != 0, want[n].keptCp != 0);
    EXPECT_EQ(HasLinkEntry(records[n]), want[n].keptCp == 0) << "registered";
  }
}

TEST_F(ProfileCodepage, An850ProfileIsTakenOverIn1208AndComesBackTheSameIn850) {
  const INI_ITEM damaged = Link('B', "\\Caf\x82", "E:\\DATA");  // outside C: to Z:
  const std::vector<INI_ITEM> in850 = {
      Link('T', "\\Caf\x82", "E:\\Mus\x82" "e", "Cl\x82"),
      Link('T', "\\plain", "E:\\DATA"),
      Link('W', "\\\x8E" "rger", "E:\\\x99" "l"),  // W: has no page
      damaged,
  };
  const std::vector<INI_ITEM> in1208 = {
      Link('T', "\\Café", "E:\\Musée", "Clé"),
      Link('T', "\\plain", "E:\\DATA"),
      Link('W', "\\Ärger", "E:\\Öl"),
      damaged,
  };
  Store(in850, {});
  Run(1208, [&] {
    ExpectShown(Records(), {{0, "\\Café", "E:\\Musée", "Clé"}, {0, "\\plain", "E:\\DATA", ""}});
  });
  ExpectSaved(program.SavedLinks(), in1208);
  EXPECT_EQ(Stored(), (Codepages{{"cp", 1208}, {"3", 850}})) << "the damaged link stays as it was";

  Run(850, [&] {
    ExpectShown(Records(), {{0, "\\Caf\x82", "E:\\Mus\x82" "e", "Cl\x82"}, {0, "\\plain", "E:\\DATA", ""}});
  });
  ExpectSaved(program.SavedLinks(), in850);
  EXPECT_EQ(Stored(), (Codepages{{"cp", 850}}));
}

TEST_F(ProfileCodepage, NamesThat850LacksAreKeptShownUnreadableAndComeBackIn1208) {
  const std::vector<INI_ITEM> in1208 = {
      Link('T', "\\Фото", "E:\\Ελληνικά", "音楽"),
      Link('W', "\\Фото", "E:\\DATA"),  // W: has no page
      Link('T', "\\Café", "E:\\Café"),
      Link('T', "\\\xF0\x90\x90\x80", "E:\\DATA"),
      Link('T', "\\Cafe\xCC\x81", "E:\\DATA"),  // decomposed: 850 has no combining accent
  };
  const std::vector<Shown> in850 = {
      {1208, "\\????", "E:\\????????", "??"},
      {0, "\\Caf\x82", "E:\\Caf\x82", ""},
      {1208, "\\?", "E:\\DATA", ""},
      {1208, "\\Cafe?", "E:\\DATA", ""},
  };
  Store(in1208, {{"cp", 1208}});
  Run(850, [&] {
    ExpectShown(Records(), in850);
    HWND cnr = Program::Cnr(program.PageOf('T'));
    Program::TurnTo(Program::PageIds().back());
    std::vector<std::string> cells;
    for (const auto &row : PmtCnrRows(cnr, PMTPANE_LEFT)) cells.push_back(row.at(1));
    EXPECT_EQ(cells, (std::vector<std::string>{"\\????", "\\Café", "\\?", "\\Cafe?"}));
    // Neither an edit nor the dialog could do anything but turn stand-ins into names.
    EXPECT_FALSE(PmtCnrEditCell(cnr, 0, 1));
    bool dialog = false;
    PmtOnNextModal([&](HWND dlg) {
      dialog = true;
      PmtClick(WinWindowFromID(dlg, DID_CANCEL));
    });
    ULONG alarms = PmtAlarms();
    EXPECT_TRUE(PmtCnrDoubleClick(cnr, 2));
    PmtProcessMessages();
    EXPECT_FALSE(dialog);
    EXPECT_EQ(PmtAlarms(), alarms + 1);
    // Aside with their page and back with it, still as stored.
    program.Select('T');
    program.Press(204);
    EXPECT_EQ(pIniAside->ArrCount, 5u);
    program.Press(203);
    EXPECT_EQ(pIniAside->ArrCount, 1u);
    ExpectShown(Records(), in850);
  });
  const INI_ITEM cafe850 = Link('T', "\\Caf\x82", "E:\\Caf\x82");
  ExpectSaved(program.SavedLinks(), {in1208[0], cafe850, in1208[3], in1208[4], in1208[1]});
  EXPECT_EQ(Stored(), (Codepages{{"cp", 850}, {"0", 1208}, {"2", 1208}, {"3", 1208}, {"4", 1208}}));

  Run(1208, [&] {
    ExpectShown(Records(), {{0, "\\Фото", "E:\\Ελληνικά", "音楽"},
                            {0, "\\Café", "E:\\Café", ""},
                            {0, "\\\xF0\x90\x90\x80", "E:\\DATA", ""},
                            {0, "\\Cafe\xCC\x81", "E:\\DATA", ""}});
  });
  ExpectSaved(program.SavedLinks(), {in1208[0], in1208[2], in1208[3], in1208[4], in1208[1]});
  EXPECT_EQ(Stored(), (Codepages{{"cp", 1208}}));
}

// 259 bytes fill a TVFS directory: a name of two- and four-byte characters
// that long goes through both code pages whole.
TEST_F(ProfileCodepage, A259ByteNameOfMultibyteCharactersSurvives) {
  const std::string cyrillic = "\\" + Repeat("Ж", 129), accented = "\\" + Repeat("é", 129),
                    astral = "\\" + Repeat("\xF0\x90\x90\x80", 64) + "ab";
  for (const std::string *name : {&cyrillic, &accented, &astral}) ASSERT_EQ(name->size(), 259u);
  const std::vector<INI_ITEM> in1208 = {Link('T', cyrillic, "E:\\DATA"), Link('T', accented, "E:\\DATA"),
                                        Link('T', astral, "E:\\DATA")};
  Store(in1208, {{"cp", 1208}});
  Run(850, [&] {
    ExpectShown(Records(), {{1208, "\\" + std::string(129, '?'), "E:\\DATA", ""},
                            {0, "\\" + std::string(129, '\x82'), "E:\\DATA", ""},
                            {1208, "\\" + std::string(64, '?') + "ab", "E:\\DATA", ""}});
  });
  Run(1208, [&] {
    ExpectShown(Records(), {{0, cyrillic, "E:\\DATA", ""}, {0, accented, "E:\\DATA", ""}, {0, astral, "E:\\DATA", ""}});
  });
  ExpectSaved(program.SavedLinks(), in1208);
  EXPECT_EQ(Stored(), (Codepages{{"cp", 1208}}));
}

// An 850 letter beyond ASCII takes two bytes in UTF-8: a name that would
// no longer fit its field is never cut, its link stays as it is stored.
TEST_F(ProfileCodepage, An850NameThatWouldNotFitInUtf8IsKeptAsStored) {
  const std::string longDir = "\\" + std::string(200, '\x82'), longName(150, '\x8E');
  const std::vector<INI_ITEM> in850 = {
      Link('T', longDir, "E:\\DATA"),
      Link('T', "\\short", "E:\\Caf\x82", longName),
      Link('T', "\\Caf\x82", "E:\\DATA"),
  };
  Store(in850, {});
  Run(1208, [&] {
    // A field that converts shows its name; one too long shows '?' for each letter.
    ExpectShown(Records(), {{850, "\\" + std::string(200, '?'), "E:\\DATA", ""},
                            {850, "\\short", "E:\\Café", std::string(150, '?')},
                            {0, "\\Café", "E:\\DATA", ""}});
  });
  ExpectSaved(program.SavedLinks(), {in850[0], in850[1], Link('T', "\\Café", "E:\\DATA")});
  EXPECT_EQ(Stored(), (Codepages{{"cp", 1208}, {"0", 850}, {"1", 850}}));

  Run(850, [&] {
    ExpectShown(Records(), {{0, longDir, "E:\\DATA", ""}, {0, "\\short", "E:\\Caf\x82", longName},
                            {0, "\\Caf\x82", "E:\\DATA", ""}});
  });
  ExpectSaved(program.SavedLinks(), in850);
  EXPECT_EQ(Stored(), (Codepages{{"cp", 850}}));
}

// A code page the program cannot convert from leaves the link as it is,
// with its mark; bytes beyond ASCII show as '?'.
TEST_F(ProfileCodepage, ALinkOfAnotherCodepageIsKeptWithItsMark) {
  const std::vector<INI_ITEM> links = {Link('T', "\\plain", "E:\\DATA"), Link('T', "\\\x80" "bc", "E:\\DATA")};
  Store(links, {{"cp", 850}, {"1", 437}});
  for (ULONG cp : {850u, 1208u}) {
    Run(cp, [&] { ExpectShown(Records(), {{0, "\\plain", "E:\\DATA", ""}, {437, "\\?bc", "E:\\DATA", ""}}); });
    ExpectSaved(program.SavedLinks(), links);
    EXPECT_EQ(Stored(), (Codepages{{"cp", cp}, {"1", 437}}));
  }
}

}  // namespace
