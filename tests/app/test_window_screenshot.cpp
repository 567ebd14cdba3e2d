// Screenshots of the main window on a real X server (run under Xvfb): a
// drive page holding links, and the Setup page with a mounted drive
// selected. Saved as PNG files in the build directory.
#include <filesystem>

#include "program.h"

namespace {

std::string OutputPath(const char *name) {
  const char *dir = std::getenv("ZARVEL_BUILD_DIR");
  return (std::filesystem::path(dir ? dir : ".") / name).string();
}

void Shoot(const char *name) {
  std::string path = OutputPath(name);
  std::filesystem::remove(path);
  ASSERT_TRUE(PmtGrab(hwndFrame, path.c_str())) << path;
  EXPECT_GT(PmtDistinctColours(path.c_str()), 8) << path << " looks blank";
}

TEST(WindowScreenshot, DrivePageWithLinksAndSetupPage) {
  World world;
  world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nE: removable sim\n");
  world.MakeMedium("CD1", "1234ABCD");
  world.Insert('E', "CD1");
  Program program(world);
  program.StoreDrives({{'T', {1, 64}}, {'U', {1, 0}}});
  INI_ITEM music = StoredLink('T', "\\music", "E:\\DATA", 0x1234ABCD, "-r ", "Music 1");
  music.tlp.read = TRUE;
  program.StoreLinks({music, StoredLink('T', "\\cd", "E:\\", 0x1234ABCD, "", "Music 1"),
                      StoredLink('T', "\\photos", "E:\\DATA", 0x0BADF00D, "-rw ", "Photos"),
                      StoredLink('T', "", "E:\\DATA", 0x1234ABCD)});
  program.Start(820, 480);
  ASSERT_TRUE(PmtWaitUntil([&] { return std::filesystem::is_symlink(world.TvfsRoot('T') / "cd" / "DATA"); }, 20000));
  PmtProcessMessages();
  Program::TurnTo(Program::PageIds().at(3));
  Shoot("window_drive_page.png");

  program.Select('T');
  Shoot("window_setup_page.png");
}

}  // namespace
