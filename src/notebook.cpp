// The notebook of the main window and the window utilities of its pages.
#include "zarvel.h"

// Probes the drives C: to Z:. The notebook with its fixed pages and one page
// per mounted TVFS drive joins here once the notebook control exists.
void TVFS_Init(HWND hwnd) {
  (void)hwnd;
  DosError(FERR_DISABLEHARDERR);
  InitDriveTables();
}

void TVFS_Size(HWND hwnd, MPARAM mp2) {
  (void)hwnd;
  (void)mp2;
}

void CenterDialog(HWND hwndParent, HWND hwnd) {
  RECTL P, W;
  WinQueryWindowRect(hwndParent, &P);
  WinQueryWindowRect(hwnd, &W);
  LONG x = (P.xRight - (W.xRight - W.xLeft)) / 2;
  LONG y = (P.yTop - (W.yTop - W.yBottom)) / 2;
  WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE);
}
