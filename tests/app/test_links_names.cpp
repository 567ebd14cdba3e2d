// Links of folders named in any script, with the whole program in code page
// 1208: dropped from a file manager, given their TVFS directories in the
// dialog and in place, linked, unlinked by an eject, linked again by an
// insert and after a restart; a name typed composed finds its folder stored
// decomposed.
#include "codepage_scope.h"
#include "links_fixture.h"

namespace links_test {
namespace {

class LinksInAnyScript : public Links {
 protected:
  void SetUp() override {
    Links::SetUp();
    fs::path cd = world.home / "media" / "CD1";
    for (const auto &[folder, file] : kFolders) {
      fs::create_directories(cd / folder);
      std::ofstream(cd / folder / file) << file;
    }
  }
  void TearDown() override {
    // Closed in 1208, so that the profile is written as the run kept it.
    if (program.running) program.Close();
  }
  // The folders on the medium, the decomposed one as some systems store it.
  const std::vector<std::pair<std::string, std::string>> kFolders = {
      {"Фото", "снимок.jpg"}, {"Ελληνικά", "α.txt"}, {"音楽", "曲.mp3"},
      {"\xF0\x90\x90\x80", "x.txt"}, {"Cafe\xCC\x81", "menu.txt"}};
  InCodepage cp_{1208};

  bool AllActive(size_t n) {
    auto rows = Program::Records(page);
    if (rows.size() != n) return false;
    for (PCNRITEM r : rows)
      if (std::string(r->szActive) != "*") return false;
    return true;
  }
  // Every file reached through its TVFS directory.
  void ExpectLinked(const std::vector<std::string> &dirs, bool linked) {
    for (size_t i = 0; i < dirs.size(); ++i) {
      fs::path file = world.TvfsRoot('T') / dirs[i] / kFolders[i].second;
      EXPECT_EQ(fs::exists(file), linked) << file;
    }
  }
};

TEST_F(LinksInAnyScript, TheRoadOfLinksNamedInAnyScript) {
  Start();
  std::vector<std::string> dropped;
  for (const auto &[folder, file] : kFolders) dropped.push_back((world.home / "media/CD1" / folder).string());
  ASSERT_TRUE(DrgtDropFiles(cnr, 20, 20, dropped, DRGT_NONE));
  PmtProcessMessages();
  std::vector<std::string> linkDirs;
  for (const auto &[folder, file] : kFolders) linkDirs.push_back("E:\\" + folder);
  ASSERT_EQ(Program::LinkDirs(page), linkDirs);
  EXPECT_EQ(Row(0, 2), "E:\\Фото");  // the cell shows the name as it is

  // The first gets its directory in the dialog, the others in place.
  PmtOnNextModal([](HWND dlg) {
    PmtTypeUtf8(WinWindowFromID(dlg, 402), "\\Фотографии");
    PmtClick(WinWindowFromID(dlg, DID_OK));
  });
  ASSERT_TRUE(PmtCnrSelectRow(cnr, 0));
  ASSERT_TRUE(PmtCnrPressEnter(cnr));
  PmtProcessMessages();
  const std::vector<std::string> dirs = {"Фотографии", "Ελλάδα", "音楽", "\xF0\x90\x90\xA8", "Café"};
  for (size_t row = 1; row < dirs.size(); ++row) EditCell(static_cast<LONG>(row), 1, "\\" + dirs[row]);
  for (size_t row = 0; row < dirs.size(); ++row) EXPECT_EQ(Program::Records(page)[row]->szTVFSDir, "\\" + dirs[row]);

  EXPECT_TRUE(PmtWaitUntil([&] { return AllActive(dirs.size()); }, 20000));
  ExpectLinked(dirs, true);
  ASSERT_EQ(world.Tool("mediactl eject E:"), 0);
  EXPECT_TRUE(PmtWaitUntil([&] { return Row(0, 0) == " " && Row(4, 0) == " "; }, 20000));
  ExpectLinked(dirs, false);
  ASSERT_EQ(world.Tool("mediactl insert E: CD1"), 0);
  EXPECT_TRUE(PmtWaitUntil([&] { return AllActive(dirs.size()); }, 20000));
  ExpectLinked(dirs, true);

  program.Close();
  std::vector<INI_ITEM> saved = program.SavedLinks();
  ASSERT_EQ(saved.size(), dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    EXPECT_EQ(std::string(saved[i].szLinkDir), linkDirs[i]);
    EXPECT_EQ(std::string(saved[i].szTVFSDir), "\\" + dirs[i]);
  }
  Start();
  EXPECT_EQ(Program::LinkDirs(page), linkDirs);
  EXPECT_TRUE(PmtWaitUntil([&] { return AllActive(dirs.size()); }, 20000));
  ExpectLinked(dirs, true);
}

// The TVFS-Directory dialog walks the drive's directories of any script
// and lists each as it is named.
TEST_F(LinksInAnyScript, TheDialogListsDirectoriesOfAnyScript) {
  Start();
  const std::vector<std::string> dirs = {"\\Фотографии", "\\Ελλάδα", "\\音楽\\曲", "\\\xF0\x90\x90\xA8"};
  for (size_t i = 0; i < dirs.size(); ++i) Drop(("E:\\" + kFolders[i].first).c_str(), dirs[i].c_str());
  ASSERT_TRUE(PmtWaitUntil([&] { return AllActive(dirs.size()); }, 20000));
  std::vector<std::string> listed;
  PmtOnNextModal([&](HWND dlg) {
    HWND combo = WinWindowFromID(dlg, 402);
    auto count = [&]() -> LONG {
      return static_cast<LONG>(LONGFROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    };
    // The walk goes on in slices after the dialog shows: until "\音楽\曲" is in.
    PmtWaitUntil([&] { return count() >= static_cast<LONG>(dirs.size()) + 2; }, 10000);
    for (LONG i = 0; i < count(); ++i) {
      char sz[260] = "";
      WinSendMsg(combo, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
      listed.emplace_back(sz);
    }
    PmtClick(WinWindowFromID(dlg, DID_CANCEL));
  });
  ASSERT_TRUE(PmtCnrDoubleClick(cnr, 0));
  PmtProcessMessages();
  for (const std::string &dir : dirs) EXPECT_NE(std::find(listed.begin(), listed.end(), dir), listed.end()) << dir;
  EXPECT_NE(std::find(listed.begin(), listed.end(), "\\音楽"), listed.end());
}

// The Setup page's lines are texts of the process code page too: their
// dots are 1208's, not stray bytes.
TEST_F(LinksInAnyScript, TheSetupLinesAreInTheProcessCodepage) {
  Start();
  EXPECT_EQ(PmtItemText(Program::SetupItem(202), Program::Line('T')),
            "T: - TVFS     \xC2\xB7 mounted \xC2\xB7   0");
}

// A source typed composed (as a person types it) links the folder that the
// medium stores decomposed, and an eject takes that link away again.
TEST_F(LinksInAnyScript, AComposedNameFindsItsDecomposedFolder) {
  Start();
  Drop("E:\\CAFÉ", "\\menu");
  EXPECT_TRUE(PmtWaitUntil([&] { return AllActive(1); }, 20000));
  EXPECT_TRUE(fs::exists(world.TvfsRoot('T') / "menu" / "menu.txt"));
  ASSERT_EQ(world.Tool("mediactl eject E:"), 0);
  EXPECT_TRUE(PmtWaitUntil([&] { return Row(0, 0) == " "; }, 20000));
  EXPECT_FALSE(fs::exists(world.TvfsRoot('T') / "menu" / "menu.txt"));
}

}  // namespace
}  // namespace links_test
