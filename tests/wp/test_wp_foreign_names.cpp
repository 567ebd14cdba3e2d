// Folders and files whose names code page 850 cannot hold show in a folder
// view, marked and greyed, and can be neither opened nor dragged; the
// other entries are listed and dragged as before.
#include <filesystem>
#include <fstream>

#include "drg_fixture.h"
#include "wptest.h"

using namespace pmtest;
using namespace drgtest;

namespace {

class ForeignNames : public DrgTest {
 protected:
  void SetUp() override {
    DrgTest::SetUp();
    unsetenv("ZARVEL_DESKTOP");
  }
  void TearDown() override {
    WptStopDesktop();
    DrgTest::TearDown();
  }
};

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

}  // namespace
