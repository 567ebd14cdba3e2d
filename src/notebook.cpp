// The notebook of the main window: the Remote List, Setup and Info pages,
// one page per mounted TVFS drive, their layout on every size change, and
// the window utilities and dialog procedures of the pages.
#include <cstdio>

#include "zarvel.h"

#define ID_NOTEBOOK 1001
#define ID_CONTAINER 102
#define DLG_PAGE 100
#define DLG_SETUP 200
#define DLG_INFO 500

#define NOTEBOOK_STYLE (BKS_BACKPAGESBR | BKS_MAJORTABRIGHT | BKS_SPIRALBIND | BKS_TABTEXTCENTER)
static_assert(NOTEBOOK_STYLE == 0x8411);
static_assert((NOTEBOOK_STYLE | BKS_TABBEDDIALOG) == 0x8C11);
static_assert(PAGE_STYLE == 0x00020141);

// The Setup page's identifier: Mount and Unmount report in its status line.
static ULONG ulSetupPage;

static void Beep(void) { DosBeep(1000, 100); }

static NBPAGE *Page(ULONG i) { return reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, i)); }

// Loads a page's dialog and inserts a page for it at the end; a dialog or a
// page that cannot be made beeps, and creation goes on.
static ULONG InsertPage(HWND hwndOwner, PFNWP pfnDlg, ULONG idDlg, MPARAM attr, PCSZ pszTab,
                        HWND *phwndPage) {
  *phwndPage = WinLoadDlg(hwndNotebook, hwndOwner, pfnDlg, NULLHANDLE, idDlg, nullptr);
  if (*phwndPage == NULLHANDLE) Beep();
  ULONG ulPage = LONGFROMMR(WinSendMsg(hwndNotebook, BKM_INSERTPAGE, MPVOID, attr));
  if (ulPage == 0) Beep();
  WinSendMsg(hwndNotebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ulPage), MPFROMHWND(*phwndPage));
  WinSendMsg(hwndNotebook, BKM_SETTABTEXT, MPFROMLONG(ulPage), MPFROMP(pszTab));
  return ulPage;
}

void CreateScreenPage(HWND hwnd) {
  InsertPage(hwnd, Screen_Proc, DLG_PAGE, PAGE_INSERT, "Remote List", &hwndScreen);
}

void CreateSetupPage(HWND hwnd) {
  ulSetupPage = InsertPage(hwnd, Setup_Proc, DLG_SETUP, PAGE_INSERT, "Setup", &hwndSetup);
}

void CreateInfoPage(HWND hwnd) {
  InsertPage(hwnd, Info_Proc, DLG_INFO, PAGE_INSERT, "Info", &hwndInfo);
}

void SetSetupStatus(PCSZ pszText) {
  if (ulSetupPage)
    WinSendMsg(hwndNotebook, BKM_SETSTATUSLINETEXT, MPFROMLONG(ulSetupPage), MPFROMP(pszText));
}

// The page's WM_INITDLG (SetupContainer) runs inside the load, before the
// page is in pNotebook.
void CreateNotebookPage(HWND hwnd, UCHAR d, PCSZ t, MPARAM attr) {
  NBPAGE page{};
  page.ulSeite = InsertPage(hwnd, Seite_Proc, DLG_PAGE, attr, t, &page.hwnd);
  page.drive = d;
  // The serial number is shown in upper-case hexadecimal without leading
  // zeros.
  CHAR szStatus[64];
  ULONG i = DriveIndex(static_cast<CHAR>(d));
  snprintf(szStatus, sizeof szStatus, "Filesystem: %.9s; Drive-Nr: %X",
           reinterpret_cast<PCSZ>(tvfsDrive[i].fs), GetSerialNumber(i));
  WinSendMsg(hwndNotebook, BKM_SETSTATUSLINETEXT, MPFROMLONG(page.ulSeite), MPFROMP(szStatus));
  ArrayAdd(pNotebook, &page);
}

// The page's links leave the registry and are kept aside before its window
// and its records go, so no registry entry points at a freed record and
// the links come back when the drive is mounted again.
void DeleteNotebookPage(HWND hwnd, LONG nr) {
  (void)hwnd;
  if (nr < 0 || static_cast<ULONG>(nr) >= pNotebook->ArrCount) return;
  NBPAGE page = *Page(static_cast<ULONG>(nr));
  SetAsidePageLinks(page.hwnd);
  WinSendMsg(hwndNotebook, BKM_DELETEPAGE, MPFROMLONG(page.ulSeite), MPFROMSHORT(BKA_TAB));
  WinInvalidateRect(hwndNotebook, nullptr, TRUE);
  ArrayDel(pNotebook, static_cast<ULONG>(nr));
  for (ULONG i = 0; i < DRIVES; i++)
    if (drv2pg[i].nr >= 0 && drv2pg[i].nr > nr) drv2pg[i].nr--;
  if (page.hwnd) WinDestroyWindow(page.hwnd);
}

void TVFS_Init(HWND hwnd) {
  DosError(FERR_DISABLEHARDERR);
  ULONG flStyle = NOTEBOOK_STYLE;
  if (ulVersion >= 40) flStyle |= BKS_TABBEDDIALOG;
  hwndNotebook = WinCreateWindow(hwnd, WC_NOTEBOOK, nullptr, flStyle, 0, 0, 0, 0, hwnd, HWND_TOP,
                                 ID_NOTEBOOK, nullptr, nullptr);
  InitDriveTables();
  CreateScreenPage(hwnd);
  CreateSetupPage(hwnd);
  CreateInfoPage(hwnd);
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    if (!tvfsDrive[i].td.bmounted) continue;
    CHAR szTab[32];
    snprintf(szTab, sizeof szTab, "Drive %c: [%.9s]", static_cast<char>('A' + i),
             reinterpret_cast<PCSZ>(tvfsDrive[i].fs));
    CreateNotebookPage(hwnd, static_cast<UCHAR>('A' + i), szTab, PAGE_INSERT);
    drv2pg[i].nr = static_cast<LONG>(pNotebook->ArrCount) - 1;
  }
  HoleDriveObjects();
}

ULONG GpiQueryStringLength(HPS hps, LONG len, PCSZ psz) {
  POINTL aptl[TXTBOX_COUNT];
  if (!GpiQueryTextBox(hps, len, psz, TXTBOX_COUNT, aptl)) return 0;
  LONG w = aptl[TXTBOX_CONCAT].x;
  return static_cast<ULONG>(w + w / 4);
}

// The page area inside the notebook's rectangle.
static void PageSize(HWND hwnd, ULONG *pcx, ULONG *pcy) {
  RECTL rcl;
  WinQueryWindowRect(hwnd, &rcl);
  WinSendMsg(hwnd, BKM_CALCPAGERECT, MPFROMP(&rcl), MPFROMLONG(TRUE));
  LONG dx = rcl.xLeft - rcl.xRight, dy = rcl.yTop - rcl.yBottom;
  *pcx = static_cast<ULONG>(dx < 0 ? -dx : dx);
  *pcy = static_cast<ULONG>(dy < 0 ? -dy : dy);
}

// Fits a page's container to the page area and sets its split bar.
static void FitContainer(HWND hwndPage, ULONG cx, ULONG cy, ULONG xSplit) {
  HWND hwndCnr = WinWindowFromID(hwndPage, ID_CONTAINER);
  WinSetWindowPos(hwndCnr, HWND_TOP, 0, 0, static_cast<LONG>(cx), static_cast<LONG>(cy),
                  SWP_SIZE | SWP_MOVE | SWP_SHOW);
  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.xVertSplitbar = static_cast<LONG>(xSplit);
  WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_XVERTSPLITBAR));
}

void TVFS_Size(HWND hwnd, MPARAM mp2) {
  (void)hwnd;
  if (ulVersion < 40) {
    HPS hps = WinGetPS(hwndNotebook);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    LONG dy = fm.lMaxBaselineExt + fm.lMaxBaselineExt / 2;
    ULONG dx = GpiQueryStringLength(hps, 15, "Drive Q: [TVFS]");
    WinReleasePS(hps);
    WinSendMsg(hwndNotebook, BKM_SETDIMENSIONS, MPFROM2SHORT(dx, dy), MPFROMSHORT(BKA_MAJORTAB));
    WinSendMsg(hwndNotebook, BKM_SETDIMENSIONS, MPFROM2SHORT(dx, dy), MPFROMSHORT(BKA_MINORTAB));
  }
  WinSetWindowPos(hwndNotebook, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2),
                  SWP_SIZE | SWP_MOVE | SWP_SHOW);
  ULONG cx, cy;
  PageSize(hwndNotebook, &cx, &cy);
  for (ULONG i = 0; i < pNotebook->ArrCount; i++) FitContainer(Page(i)->hwnd, cx, cy, cx / 3);
  FitContainer(hwndScreen, cx, cy, cx / 4);
  CenterDialog(hwndNotebook, hwndInfo);
  CenterDialog(hwndNotebook, hwndSetup);
}

void DrawPage(HWND hwnd, ULONG i) {
  if (i >= pNotebook->ArrCount) return;
  ULONG cx, cy;
  PageSize(hwnd, &cx, &cy);
  FitContainer(Page(i)->hwnd, cx, cy, cx / 3);
}

ULONG GetDriveFromPage(void) {
  ULONG ulTop = LONGFROMMR(WinSendMsg(hwndNotebook, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_TOP, 0)));
  for (ULONG i = 0; i < pNotebook->ArrCount; i++)
    if (Page(i)->ulSeite == ulTop) return Page(i)->drive;
  return 0;
}

void CenterDialog(HWND hwndParent, HWND hwnd) {
  RECTL P, W;
  WinQueryWindowRect(hwndParent, &P);
  WinQueryWindowRect(hwnd, &W);
  LONG x = (P.xRight - (W.xRight - W.xLeft)) / 2;
  LONG y = (P.yTop - (W.yTop - W.yBottom)) / 2;
  WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE);
}

MRESULT EXPENTRY Seite_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      SetupContainer(hwnd);
      return MRFROMLONG(0);
    case WM_CONTROL:
      return ContControl(hwnd, mp1, mp2);
    case DM_DISCARDOBJECT: {
      MRESULT mr = DMDiscard(hwnd, static_cast<PDRAGINFO>(mp1));
      UpdateContainers();
      return mr;
    }
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY Info_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
