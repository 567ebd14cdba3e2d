// Screenshots on a real X server (run under Xvfb): the Setup page and the
// TVFS-Directory dialog are loaded, filled a little, shown and saved as PNG
// files in the build directory; each must show more than a few colours.
#include <cstdlib>
#include <filesystem>

#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmScreenshot = PmTest;

std::string OutputPath(const char *name) {
  const char *dir = std::getenv("ZARVEL_BUILD_DIR");
  return (std::filesystem::path(dir ? dir : ".") / name).string();
}

void Shoot(HWND dlg, const char *name) {
  std::string path = OutputPath(name);
  std::filesystem::remove(path);
  ASSERT_TRUE(PmtGrab(dlg, path.c_str())) << path;
  LONG colours = PmtDistinctColours(path.c_str());
  EXPECT_GT(colours, 8) << path << " looks blank";
}

TEST_F(PmScreenshot, SetupPageAndDirectoryDialog) {
  HWND setup = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 200, nullptr);
  ASSERT_NE(setup, NULLHANDLE);
  HWND list = WinWindowFromID(setup, 202);
  for (char letter = 'C'; letter <= 'H'; letter++) {
    char line[64];
    snprintf(line, sizeof line, "%c: - %-8.8s \xFA %-7.7s \xFA %3d", letter, letter == 'E' ? "TVFS" : "",
             letter == 'E' ? "mounted" : "", letter == 'E' ? 64 : 0);
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), line);
  }
  WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
  WinSendDlgItemMsg(setup, 206, SPBM_SETLIMITS, MPFROMLONG(999), MPFROMLONG(0));
  WinSendDlgItemMsg(setup, 206, SPBM_SETCURRENTVALUE, MPFROMLONG(64), nullptr);
  WinEnableWindow(WinWindowFromID(setup, 203), FALSE);
  Shoot(setup, "pm_dialog200.png");

  HWND dir = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 400, nullptr);
  ASSERT_NE(dir, NULLHANDLE);
  for (const char *d : {"\\CD", "\\CD\\MUSIC", "\\DATA", "\\"})
    WinSendDlgItemMsg(dir, 402, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(d));
  WinSendDlgItemMsg(dir, 402, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
  WinSendDlgItemMsg(dir, 404, BM_SETCHECK, MPFROMSHORT(1), nullptr);
  Shoot(dir, "pm_dialog400.png");
  WinDestroyWindow(dir);
  WinDestroyWindow(setup);
}

}  // namespace
}  // namespace pmtest
