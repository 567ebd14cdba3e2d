// TV_SCREEN: the Remote List page, reserved for the open files of TVFS
// drives: its container with title and four columns stays empty, and its
// thread has nothing to do.
#include <cstddef>

#include "zarvel.h"

#define ID_CONTAINER 102

typedef struct _SCREENCOLUMN {
  PCSZ pszTitle;
  ULONG flData;
  ULONG offStruct;
} SCREENCOLUMN;

#define SCREEN_STRING (CFA_STRING | CFA_FIREADONLY | CFA_HORZSEPARATOR)
static const SCREENCOLUMN aScreenColumns[] = {
    {"Process-ID", SCREEN_STRING | CFA_SEPARATOR | CFA_CENTER, offsetof(SCREENCNRITEM, pszPID)},
    {"User-ID", SCREEN_STRING | CFA_LEFT, offsetof(SCREENCNRITEM, pszUID)},
    {"Link-Name", SCREEN_STRING | CFA_SEPARATOR | CFA_LEFT, offsetof(SCREENCNRITEM, pszLinkDir)},
    {"TVFS-Name", SCREEN_STRING | CFA_LEFT, offsetof(SCREENCNRITEM, pszTVFSDir)},
};
#define SCREEN_COLUMNS (sizeof aScreenColumns / sizeof aScreenColumns[0])
#define SCREEN_LEFT_COLUMN 1 // "User-ID": the last column left of the split bar

void SetupScreenCnr(HWND hwnd) {
  HWND hwndCnr = WinWindowFromID(hwnd, ID_CONTAINER);
  PFIELDINFO pfiFirst = static_cast<PFIELDINFO>(
      WinSendMsg(hwndCnr, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(SCREEN_COLUMNS), MPVOID));
  if (!pfiFirst) return;
  PFIELDINFO pfiLeft = nullptr;
  PFIELDINFO pfi = pfiFirst;
  for (ULONG n = 0; n < SCREEN_COLUMNS && pfi; n++, pfi = pfi->pNextFieldInfo) {
    pfi->flData = aScreenColumns[n].flData;
    pfi->flTitle = CFA_FITITLEREADONLY | CFA_CENTER;
    pfi->pTitleData = const_cast<PSZ>(aScreenColumns[n].pszTitle);
    pfi->offStruct = aScreenColumns[n].offStruct;
    if (n == SCREEN_LEFT_COLUMN) pfiLeft = pfi;
  }
  FIELDINFOINSERT fii{};
  fii.cb = sizeof fii;
  fii.pFieldInfoOrder = reinterpret_cast<PFIELDINFO>(CMA_FIRST);
  fii.fInvalidateFieldInfo = TRUE;
  fii.cFieldInfoInsert = SCREEN_COLUMNS;
  WinSendMsg(hwndCnr, CM_INSERTDETAILFIELDINFO, MPFROMP(pfiFirst), MPFROMP(&fii));

  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.pszCnrTitle = const_cast<PSZ>("Overview of Actions (under construction)");
  ci.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DETAILSVIEWTITLES | CA_TITLEREADONLY;
  ci.pFieldInfoLast = pfiLeft;
  WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&ci),
             MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR | CMA_PFIELDINFOLAST));
  WinShowWindow(hwndCnr, TRUE);
}

void InitScreen(HWND hwnd) { SetupScreenCnr(hwnd); }

MRESULT EXPENTRY Screen_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    InitScreen(hwnd);
    return MRFROMLONG(FALSE);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void UpdateScreen(ULONG threadno) { (void)threadno; }
