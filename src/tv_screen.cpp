// TV_SCREEN: the Remote List page, reserved for the open files of TVFS
// drives: its container with title and four columns stays empty, and its
// thread has nothing to do.
#include <cstddef>

#include "zarvel.h"

#define ID_CONTAINER 102

#define SCREEN_STRING (CFA_STRING | CFA_FIREADONLY | CFA_HORZSEPARATOR)
static const CNRCOLUMN aScreenColumns[] = {
    {"Process-ID", SCREEN_STRING | CFA_SEPARATOR | CFA_CENTER, offsetof(SCREENCNRITEM, pszPID)},
    {"User-ID", SCREEN_STRING | CFA_LEFT, offsetof(SCREENCNRITEM, pszUID)},
    {"Link-Name", SCREEN_STRING | CFA_SEPARATOR | CFA_LEFT, offsetof(SCREENCNRITEM, pszLinkDir)},
    {"TVFS-Name", SCREEN_STRING | CFA_LEFT, offsetof(SCREENCNRITEM, pszTVFSDir)},
};
#define SCREEN_COLUMNS (sizeof aScreenColumns / sizeof aScreenColumns[0])
#define SCREEN_LEFT_COLUMN 1 // "User-ID": the last column left of the split bar

void SetupScreenCnr(HWND hwnd) {
  SetupDetailsView(WinWindowFromID(hwnd, ID_CONTAINER), aScreenColumns, SCREEN_COLUMNS, SCREEN_LEFT_COLUMN,
                   "Overview of Actions (under construction)");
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
