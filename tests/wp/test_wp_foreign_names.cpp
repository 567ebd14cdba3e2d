// Folders and files whose names code page 850 cannot hold show in a folder
// view, marked and greyed, and can be neither opened nor dragged; the
// other entries are listed and dragged as before.
#include <filesystem>
#include <fstream>

#include "codepage_scope.h"
#include "desktop_fixture.h"
#include "drg_fixture.h"
#include "wptest.h"

using namespace pmtest;
using namespace drgtest;

namespace {

using ForeignNames = DesktopTest;

TEST_F(ForeignNames, ShownMarkedAndNotDraggable) {
  namespace fs = std::filesystem;
  fs::path cd = fs::path(home_) / "media" / "CD1";
  fs::create_directories(cd / "Фото");
  fs::create_directories(cd / "音楽");
  std::ofstream(cd / "Ωmega.txt") << "x";
  fs::create_directories(cd / "bad?name");  // valid code page 850, no OS/2 name: not listed
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_TRUE(WptOpenDrive('E'));
  EXPECT_EQ(WptFolderEntries(), (std::vector<WptShownEntry>{{"DATA", true},
                                                            {"Фото  (no OS/2 name)", false},
                                                            {"音楽  (no OS/2 name)", false},
                                                            {"Ωmega.txt  (no OS/2 name)", false}}));
  // A double click on a marked folder opens nothing.
  EXPECT_FALSE(WptOpenFolder("Фото"));
  EXPECT_EQ(WptFolderPath(), "E:\\");
}

// In 1208 a name of any script is a name of the program: listed in the
// order of the names without regard to case, opened and dragged as any
// other. Only a name that is no UTF-8 is marked.
TEST_F(ForeignNames, In1208EveryUtf8NameIsAName) {
  namespace fs = std::filesystem;
  InCodepage in(1208);
  const std::string foto = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", ongaku = "\xE9\x9F\xB3\xE6\xA5\xBD",
                    greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
                    cafe = "Caf\xC3\xA9", naive = "Nai\xCC\x88ve";
  fs::path cd = fs::path(home_) / "media" / "CD1";
  for (const std::string &name : {foto, ongaku, greek, cafe, naive}) fs::create_directories(cd / name);
  fs::create_directories(cd / foto / "inner");
  std::ofstream(cd / "\xF0\x90\x90\x80.txt") << "x";
  std::ofstream(cd / "bad\xFF.txt") << "x";  // no UTF-8
  fs::create_directories(cd / "bad?name");   // UTF-8, no OS/2 name: not listed
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_TRUE(WptOpenDrive('E'));
  EXPECT_EQ(WptFolderEntries(), (std::vector<WptShownEntry>{{cafe, true},
                                                              {"DATA", true},
                                                              {naive, true},
                                                              {greek, true},
                                                              {foto, true},
                                                              {ongaku, true},
                                                              {"\xF0\x90\x90\x80.txt", true},
                                                              {"bad\xEF\xBF\xBD.txt  (no OS/2 name)", false}}));
  ASSERT_TRUE(WptOpenFolder(foto.c_str()));
  EXPECT_EQ(WptFolderPath(), "E:\\" + foto);
  EXPECT_EQ(WptFolderEntries(), (std::vector<WptShownEntry>{{"..", false}, {"inner", true}}));
}

}  // namespace
