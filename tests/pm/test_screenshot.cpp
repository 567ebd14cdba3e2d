// Screenshots on a real X server (run under Xvfb): the Setup page and the
// TVFS-Directory dialog are loaded, filled a little, shown and saved as PNG
// files in the build directory; each must show more than a few colours.
#include <cstddef>
#include <cstdlib>
#include <filesystem>

#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmScreenshot = PmTest;

// The directory comes from the environment variable ZARVEL_BUILD_DIR. When it is unset, the
// current directory is used, so "pm_container.png" becomes "./pm_container.png".
std::string OutputPath(const char *name) {
  const char *dir = std::getenv("ZARVEL_BUILD_DIR");
  return (std::filesystem::path(dir ? dir : ".") / name).string();
}

// Any picture of that name is removed first, so one left by an earlier run cannot pass for a new
// one; a missing file is no error to remove. The picture needs at least nine distinct colours to
// pass. A failed ASSERT here returns from this helper only: the calling test is marked failed but
// carries on with its next statement.
void Shoot(HWND dlg, const char *name) {
  std::string path = OutputPath(name);
  std::filesystem::remove(path);
  ASSERT_TRUE(PmtGrab(dlg, path.c_str())) << path;
  LONG colours = PmtDistinctColours(path.c_str());
  EXPECT_GT(colours, 8) << path << " looks blank";
}

// Both dialogs run on WinDefDlgProc, so no program code fills them: everything in the picture
// beyond the dialog templates comes from the messages sent here.
TEST_F(PmScreenshot, SetupPageAndDirectoryDialog) {
  HWND setup = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 200, nullptr);
  ASSERT_NE(setup, NULLHANDLE);
  HWND list = WinWindowFromID(setup, 202);
  for (char letter = 'C'; letter <= 'H'; letter++) {
    char line[64];
    // The precisions cut as well as pad, so the columns line up for every drive. A line is always
    // 5 + 8 + 3 + 7 + 3 + 3 = 29 characters, well within the buffer. The space after \xFA also
    // ends the hex escape.
    snprintf(line, sizeof line, "%c: - %-8.8s \xFA %-7.7s \xFA %3d", letter, letter == 'E' ? "TVFS" : "",
             letter == 'E' ? "mounted" : "", letter == 'E' ? 64 : 0);
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), line);
  }
  // List indexes count from zero: C, D, E gives 2 for the mounted TVFS drive.
  WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
  // The upper limit goes first, then the lower, so the range is 0 to 999. It is set before the
  // value so that 64 already lies inside it.
  WinSendDlgItemMsg(setup, 206, SPBM_SETLIMITS, MPFROMLONG(999), MPFROMLONG(0));
  WinSendDlgItemMsg(setup, 206, SPBM_SETCURRENTVALUE, MPFROMLONG(64), nullptr);
  WinEnableWindow(WinWindowFromID(setup, 203), FALSE);
  Shoot(setup, "pm_dialog200.png");

  HWND dir = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 400, nullptr);
  ASSERT_NE(dir, NULLHANDLE);
  for (const char *d : {"\\CD", "\\CD\\MUSIC", "\\DATA", "\\"})
    WinSendDlgItemMsg(dir, 402, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(d));
  // LIT_END kept the order of the list above, so index 0 is "\CD".
  WinSendDlgItemMsg(dir, 402, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
  WinSendDlgItemMsg(dir, 404, BM_SETCHECK, MPFROMSHORT(1), nullptr);
  Shoot(dir, "pm_dialog400.png");
  WinDestroyWindow(dir);
  WinDestroyWindow(setup);
}

// The main window's notebook in both looks: the fixed pages and two drive
// pages, the Setup page on top (and the Info page, in the tabbed look); then, in the classic look, more tabs than
// fit, with the last one turned to through the tab arrows.
TEST_F(PmScreenshot, Notebook) {
  // The two styles differ only in the bit 0x0800; the first gives the tabbed look, the second the
  // classic one.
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
    // Pages are turned to by the id the notebook returns on insertion, not by position, so the two
    // needed later are kept. Zero means the insertion failed.
    ULONG setup = 0, info = 0;
    for (const Page &p : pages) {
      HWND dlg = WinLoadDlg(nb, client, WinDefDlgProc, NULLHANDLE, p.dlg, nullptr);
      ULONG id = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, nullptr, MPFROMLONG(0x00020141)));
      ASSERT_NE(id, 0u);
      WinSendMsg(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(dlg));
      WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(id), const_cast<char *>(p.tab));
      // The fixed pages have a null status and get no status line text.
      if (p.status) WinSendMsg(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), const_cast<char *>(p.status));
      if (p.dlg == 500) info = id;
      if (p.dlg == 200) {
        setup = id;
        for (const char *line : {"C: - FAT      \xFA         \xFA   0", "E: - TVFS     \xFA mounted \xFA  64"})
          WinSendDlgItemMsg(dlg, 202, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(line));
      }
    }
    ASSERT_TRUE(PmtNotebookClickTab(nb, setup));
    Shoot(nb, style == 0x8C11 ? "pm_notebook_tabbed.png" : "pm_notebook_classic.png");
    if (style == 0x8C11) {
      ASSERT_TRUE(PmtNotebookClickTab(nb, info));
      Shoot(nb, "pm_notebook_info.png");
    }
    if (style == 0x8411) {
      ULONG last = 0;
      // Fourteen pages on top of the five make 19, lettered 'H' to 'U'. After the loop, last holds
      // the id of the final one.
      for (int i = 0; i < 14; i++) {
        last = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, nullptr, MPFROMLONG(0x00020141)));
        char tab[32];
        snprintf(tab, sizeof tab, "Drive %c: [TVFS]", 'H' + i);
        WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(last), tab);
        WinSendMsg(nb, BKM_SETSTATUSLINETEXT, MPFROMLONG(last), tab);
      }
      ASSERT_TRUE(PmtNotebookClickTab(nb, last));
      // Asks the notebook itself which page is on top, so the picture is known to show the page
      // that was clicked.
      EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))), last);
      Shoot(nb, "pm_notebook_manytabs.png");
    }
    // The client and the notebook are descendants of the frame and go with it, so the next style
    // starts with a new notebook.
    WinDestroyWindow(frame);
  }
}

// The link page (dialog 100) with its container: title, headings, nine
// columns in two panes and three records.
TEST_F(PmScreenshot, ContainerWithTwoPanes) {
  // RECORDCORE must stay the first member: the container hands out and takes back pointers to it,
  // and the casts below rely on both sharing one address. String columns read a PSZ at their
  // offset, not the characters, hence psz beside the text in sz.
  struct LINK {
    RECORDCORE rc;
    PSZ psz[6];
    ULONG ret;
    CDATE date;
    CTIME time;
    CHAR sz[6][64];
  };
  HWND page = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 100, nullptr);
  ASSERT_NE(page, NULLHANDLE);
  WinSetWindowPos(page, HWND_TOP, 60, 60, 760, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  HWND cnr = WinWindowFromID(page, 102);
  ASSERT_NE(cnr, NULLHANDLE);
  WinSetWindowPos(cnr, HWND_TOP, 0, 0, 760, 300, SWP_MOVE | SWP_SIZE);
  // Columns are listed in display order, which differs from the order of psz: "Active" comes first
  // but reads psz[5], and "Medianame" reads psz[3] before "Medianumber" reads psz[2].
  struct Col {
    const char *title;
    ULONG fl;
    size_t off;
  } cols[] = {
      {"Active", CFA_STRING | CFA_CENTER | CFA_SEPARATOR, offsetof(LINK, psz) + 5 * sizeof(PSZ)},
      {"TVFS-Directory", CFA_STRING | CFA_LEFT, offsetof(LINK, psz)},
      {"Link-Directory", CFA_STRING | CFA_LEFT | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(LINK, psz) + sizeof(PSZ)},
      {"Medianame", CFA_STRING | CFA_LEFT | CFA_SEPARATOR, offsetof(LINK, psz) + 3 * sizeof(PSZ)},
      {"Medianumber", CFA_STRING | CFA_LEFT | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(LINK, psz) + 2 * sizeof(PSZ)},
      {"TVFS Params", CFA_STRING | CFA_CENTER | CFA_SEPARATOR, offsetof(LINK, psz) + 4 * sizeof(PSZ)},
      {"TVFS Error", CFA_ULONG | CFA_LEFT | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(LINK, ret)},
      {"date of creation", CFA_DATE | CFA_CENTER | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(LINK, date)},
      {"time of creation", CFA_TIME | CFA_CENTER | CFA_FIREADONLY, offsetof(LINK, time)},
  };
  // The container allocates the column descriptions as a linked list. The 9 here, in the
  // FIELDINFOINSERT and in the check of its result must all equal the number of entries in cols,
  // as the loop below follows pNextFieldInfo once per entry.
  auto first = static_cast<PFIELDINFO>(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(9), nullptr));
  ASSERT_NE(first, nullptr);
  PFIELDINFO f = first, last = nullptr;
  for (const Col &c : cols) {
    f->flData = c.fl | CFA_HORZSEPARATOR;
    f->flTitle = CFA_CENTER | CFA_FITITLEREADONLY;
    f->pTitleData = const_cast<char *>(c.title);
    f->offStruct = static_cast<ULONG>(c.off);
    // Remembers the "TVFS-Directory" column, the one reading psz[0], as the last of the left pane.
    if (last == nullptr && c.off == offsetof(LINK, psz)) last = f;
    f = f->pNextFieldInfo;
  }
  FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, 9};
  ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, first, &fii)), 9u);
  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.pFieldInfoLast = last;
  ci.pszCnrTitle = const_cast<char *>("Overview of Links");
  ci.flWindowAttr = 0x88608;
  ci.xVertSplitbar = 250;
  // Only the fields named by these flags are taken from ci; a field newly set above needs its flag
  // here too.
  ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_SETCNRINFO, &ci,
                                    MPFROMLONG(CMA_PFIELDINFOLAST | CMA_CNRTITLE | CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR))));
  // Each row is in the order of psz, not of the columns: TVFS directory, link directory, media
  // number, media name, parameters, active mark.
  const char *rows[][6] = {{"\\cd", "E:\\DATA", "A1B2C3", "Archiv 2023", "-r ", "*"},
                           {"\\music", "F:\\", "5E11", "M\x81sik", "", "*"},
                           {"", "G:\\PHOTOS\\2024", "0", "", "", " "}};
  for (auto &row : rows) {
    // The size passed is only what LINK adds to RECORDCORE, as the container counts the base
    // record itself.
    auto *r = static_cast<LINK *>(
        WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(LINK) - sizeof(RECORDCORE)), MPFROMSHORT(1)));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 6; i++) {
      // The text is kept inside the record, so the pointers stay valid as long as the record does.
      snprintf(r->sz[i], sizeof r->sz[i], "%s", row[i]);
      r->psz[i] = r->sz[i];
    }
    // The two active rows get error 0; the third, marked with a blank, gets 3.
    r->ret = row[5][0] == '*' ? 0 : 3;
    // CDATE takes day, month, year, and CTIME hours, minutes, seconds: 24 December 2023, 13:05:09.
    r->date = CDATE{24, 12, 2023};
    r->time = CTIME{13, 5, 9, 0};
    // CMA_END with a null parent appends at the top level, so the rows keep their order and "\cd"
    // stays first.
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
    ASSERT_GT(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, r, &ri)), 0u);
  }
  ASSERT_TRUE(PmtCnrSelectRow(cnr, 1));
  EXPECT_EQ(PmtCnrSplitPos(cnr), 250);
  // Two headings on the left show that the split falls after the column given in pFieldInfoLast.
  // The row check then follows the offsets: psz[5] gives "*", psz[0] gives "\cd".
  EXPECT_EQ(PmtCnrHeadings(cnr, PMTPANE_LEFT), (std::vector<std::string>{"Active", "TVFS-Directory"}));
  EXPECT_EQ(PmtCnrRows(cnr, PMTPANE_LEFT)[0], (std::vector<std::string>{"*", "\\cd"}));
  Shoot(page, "pm_container.png");
  WinDestroyWindow(page);
}

}  // namespace
}  // namespace pmtest
