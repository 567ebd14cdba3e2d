// The Setup page's side of the drives: mounting at start-up the TVFS drives
// that were mounted when the program last ended.
#include <cstdio>

#include "zarvel.h"

void MountDrives(void) {
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    if (!tvfsDrive[i].td.bmounted) continue;
    CHAR szDrive[3] = {static_cast<CHAR>('A' + i), ':', 0};
    CHAR szLine[64];
    snprintf(szLine, sizeof szLine, "mounting TVFS-Drive %s ...", szDrive);
    WinSetDlgItemText(hwndInit, 304, szLine);
    const char *argv[] = {"TVMOUNT.EXE", szDrive, nullptr};
    int rc = spawnvp(P_WAIT, argv[0], argv);
    if (rc != 0 && rc != ERROR_ALREADY_ASSIGNED) tvfsDrive[i].td.bmounted = FALSE;
  }
}
