// A screenshot of the desktop on a real X server (run under Xvfb): its
// drive objects with their labels and the shredder, and a folder view,
// saved as PNG files in the build directory; each must show more than a
// few colours.
#include <cstdlib>
#include <filesystem>

#include "desktop_fixture.h"

namespace {

using DesktopScreenshot = DesktopTest;

std::string OutputPath(const char *name) {
  const char *dir = std::getenv("ZARVEL_BUILD_DIR");
  return (std::filesystem::path(dir ? dir : ".") / name).string();
}

TEST_F(DesktopScreenshot, DrivesShredderAndAFolder) {
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_TRUE(WptOpenDrive('C'));
  ASSERT_TRUE(PmtWaitUntil([] { return WptDesktopShown(); }));
  std::string path = OutputPath("wp_desktop.png");
  std::filesystem::remove(path);
  ASSERT_TRUE(WptGrabDesktop(path.c_str()));
  EXPECT_GT(PmtDistinctColours(path.c_str()), 8) << path << " looks blank";
  EXPECT_EQ(WptDriveObjectText('E'), "Drive E\nFIRSTCD");
  std::string folder = OutputPath("wp_folder.png");
  std::filesystem::remove(folder);
  ASSERT_TRUE(WptGrabFolderView(folder.c_str()));
  EXPECT_GT(PmtDistinctColours(folder.c_str()), 8) << folder << " looks blank";
}

}  // namespace
