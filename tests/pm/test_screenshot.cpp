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

// The main window's notebook in both looks: the fixed pages and two drive
// pages, the Setup page on top; then, in the classic look, more tabs than
// fit, with the last one turned to through the tab arrows.
TEST_F(PmScreenshot, Notebook) {
  for (ULONG style : {0x8C11UL, 0x8411UL}) {
    HWND client;
    HWND frame = MakeFrame(&client, 40, 40, 720, 520);
    HWND nb = WinCreateWindow(client, WC_NOTEBOOK, nullptr, style | WS_VISIBLE, 0, 0, 720, 520, client, HWND_TOP, 1001,
                              nullptr, nullptr);
    ASSERT_NE(nb, NULLHANDLE);
    struct Page {
      ULONG dlg;
      const char *tab;
      const char *status;
    } pages[] = {{100, "Remote List", nullptr},
                 {200, "Setup", nullptr},
                 {500, "Info", nullptr},
                 {100, "Drive E: [TVFS]", "Filesystem: TVFS; Drive-Nr: A1B2C3"},
                 {100, "Drive G: [TVFS]", "Filesystem: TVFS; Drive-Nr: 5E11"}};
    ULONG setup = 0;
    for (const Page &p : pages) {
      HWND dlg = WinLoadDlg(nb, client, WinDefDlgProc, NULLHANDLE, p.dlg, nullptr);
      ULONG id = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, nullptr, MPFROMLONG(0x00020141)));
      ASSERT_NE(id, 0u);
      WinSendMsg(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(dlg));
      WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(id), const_cast<char *>(p.tab));
      if (p.status) WinSendMsg(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), const_cast<char *>(p.status));
      if (p.dlg == 200) {
        setup = id;
        for (const char *line : {"C: - FAT      \xFA         \xFA   0", "E: - TVFS     \xFA mounted \xFA  64"})
          WinSendDlgItemMsg(dlg, 202, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(line));
      }
    }
    ASSERT_TRUE(PmtNotebookClickTab(nb, setup));
    Shoot(nb, style == 0x8C11 ? "pm_notebook_tabbed.png" : "pm_notebook_classic.png");
    if (style == 0x8411) {
      ULONG last = 0;
      for (int i = 0; i < 14; i++) {
        last = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, nullptr, MPFROMLONG(0x00020141)));
        char tab[32];
        snprintf(tab, sizeof tab, "Drive %c: [TVFS]", 'H' + i);
        WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(last), tab);
        WinSendMsg(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(last), tab);
      }
      ASSERT_TRUE(PmtNotebookClickTab(nb, last));
      EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))), last);
      Shoot(nb, "pm_notebook_manytabs.png");
    }
    WinDestroyWindow(frame);
  }
}

}  // namespace
}  // namespace pmtest
