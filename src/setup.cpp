// The Setup page: the list of the drives C: to Z:, Mount and Unmount with
// the TVFS tools and the drive pages they add and remove; mounting at
// start-up; the desktop's drive objects mapped to their letters.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

#define ID_LIST 202
#define ID_MOUNT 203
#define ID_UNMOUNT 204
#define ID_CACHE 206
#define LINE_SIZE 64

// One line of the list: letter, file system shown in 8 places, status in 7,
// cache size in 3, separated by a middle dot (in the process's code page).
static void FormatLine(PCHAR pszLine, ULONG i, PCSZ pszFs, BOOL bMounted, ULONG ulCache) {
  PCSZ pszDot = ProcessCp() == 1208 ? "\xC2\xB7" : "\xFA";
  CHAR szFs[LINE_SIZE];
  snprintf(szFs, sizeof szFs, "%.9s        ", pszFs);
  snprintf(pszLine, LINE_SIZE, "%c: - %.8s %s %.7s %s %3d", static_cast<char>('A' + i), szFs, pszDot,
           bMounted ? "mounted" : "       ", pszDot, bMounted ? static_cast<int>(ulCache) : 0);
}

static PCSZ FsName(ULONG i) { return reinterpret_cast<PCSZ>(tvfsDrive[i].fs); }

static void EnableButtons(HWND hwnd, BOOL bMount, BOOL bUnmount) {
  WinEnableWindow(WinWindowFromID(hwnd, ID_MOUNT), bMount);
  WinEnableWindow(WinWindowFromID(hwnd, ID_UNMOUNT), bUnmount);
}

static void SetLine(HWND hwnd, LONG k, PCSZ pszLine) {
  WinSendDlgItemMsg(hwnd, ID_LIST, LM_SETITEMTEXT, MPFROMSHORT(k), MPFROMP(pszLine));
  WinInvalidateRect(WinWindowFromID(hwnd, ID_LIST), nullptr, FALSE);
}

// Runs a mount tool with one argument, "L: -c" or "L: -f", and waits for it.
static LONG RunMountTool(PCSZ pszTool, ULONG i, CHAR chOption) {
  CHAR szArg[8];
  snprintf(szArg, sizeof szArg, "%c: -%c", static_cast<char>('A' + i), chOption);
  const char *argv[] = {pszTool, szArg, nullptr};
  return spawnvp(P_WAIT, argv[0], argv);
}

// A tool that failed leaves the drive as it was; the Setup page's status
// line says which tool and why.
static void ReportFailure(PCSZ pszTool, PCSZ pszWhat, ULONG i, LONG rc) {
  CHAR szText[128];
  if (rc == -1)
    snprintf(szText, sizeof szText, "%s could not be started: drive %c: not %s", pszTool,
             static_cast<char>('A' + i), pszWhat);
  else
    snprintf(szText, sizeof szText, "%s ended with code %d: drive %c: not %s", pszTool,
             static_cast<int>(rc), static_cast<char>('A' + i), pszWhat);
  SetSetupStatus(szText);
}

void SetupSetupPage(HWND hwnd) {
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    CHAR szLine[LINE_SIZE];
    if (!tvfsDrive[i].td.bmounted) tvfsDrive[i].td.ulCachesize = 0;
    FormatLine(szLine, i, FsName(i), tvfsDrive[i].td.bmounted, tvfsDrive[i].td.ulCachesize);
    WinSendDlgItemMsg(hwnd, ID_LIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szLine));
  }
  EnableButtons(hwnd, FALSE, FALSE);
  WinSendDlgItemMsg(hwnd, ID_CACHE, SPBM_SETLIMITS, MPFROMLONG(999), MPFROMLONG(0));
  WinSendDlgItemMsg(hwnd, ID_CACHE, SPBM_SETCURRENTVALUE, MPFROMLONG(0), MPVOID);
}

// The selected line's drive index, or 0 when no line is selected.
static ULONG SelectedDrive(HWND hwnd, LONG *pk) {
  LONG k = static_cast<LONG>(
      LONGFROMMR(WinSendDlgItemMsg(hwnd, ID_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
  if (k < 0 || k >= DRIVES - FIRST_DRIVE) return 0;
  *pk = k;
  return static_cast<ULONG>(k) + FIRST_DRIVE;
}

// Mount for a letter without a drive, Unmount for a TVFS drive.
static void ButtonsFor(HWND hwnd, ULONG i) {
  if (strcmp(FsName(i), "TVFS") == 0)
    EnableButtons(hwnd, FALSE, TRUE);
  else if (FsName(i)[0] == 0)
    EnableButtons(hwnd, TRUE, FALSE);
  else
    EnableButtons(hwnd, FALSE, FALSE);
}

// The list follows media and the drive map: every line that is no TVFS
// drive of this program shows what its letter is now (a medium's file
// system, or nothing when the letter has no drive), and the buttons follow
// the selected line.
void SetupRefresh(HWND hwnd) {
  // A refresh the monitor's last pass posted may arrive after the close has
  // released the buffers.
  if (fsdname == nullptr) return;
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    if (tvfsDrive[i].td.bmounted) continue;
    CHAR szOld[sizeof tvfsDrive[i].fs];
    memcpy(szOld, tvfsDrive[i].fs, sizeof szOld);
    GetFileSystem(i);
    if (!fsdname[0]) tvfsDrive[i].fs[0] = 0;
    if (memcmp(szOld, tvfsDrive[i].fs, sizeof szOld) == 0) continue;
    CHAR szLine[LINE_SIZE];
    FormatLine(szLine, i, FsName(i), FALSE, 0);
    SetLine(hwnd, static_cast<LONG>(i - FIRST_DRIVE), szLine);
  }
  LONG k;
  ULONG i = SelectedDrive(hwnd, &k);
  if (i != 0) ButtonsFor(hwnd, i);
}

void SetupControl(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  (void)mp2;
  if (SHORT1FROMMP(mp1) != ID_LIST || SHORT2FROMMP(mp1) != LN_SELECT) return;
  LONG k;
  ULONG i = SelectedDrive(hwnd, &k);
  if (i == 0) return;
  WinSendDlgItemMsg(hwnd, ID_CACHE, SPBM_SETCURRENTVALUE, MPFROMLONG(tvfsDrive[i].td.ulCachesize),
                    MPVOID);
  SetupRefresh(hwnd);
}

// The page goes in under hmtx, so that the monitor never walks pNotebook
// while it grows; the links kept aside for the drive come back onto it.
static void MountDrive(HWND hwnd, LONG k, ULONG i) {
  TDRIVE *td = &tvfsDrive[i].td;
  if (td->bmounted) return;
  if (GetFileSystem(i)) return;
  LONG c = 0;
  WinSendDlgItemMsg(hwnd, ID_CACHE, SPBM_QUERYVALUE, MPFROMP(&c), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
  td->ulCachesize = static_cast<ULONG>(c);
  LONG rc = RunMountTool("TVMOUNT.EXE", i, 'c');
  if (rc != 0) {
    EnableButtons(hwnd, TRUE, FALSE);
    td->bmounted = FALSE;
    ReportFailure("TVMOUNT.EXE", "mounted", i, rc);
    return;
  }
  CHAR szLine[LINE_SIZE], szTab[32];
  strcpy(reinterpret_cast<PCHAR>(tvfsDrive[i].fs), "TVFS");
  FormatLine(szLine, i, "TVFS    ", TRUE, td->ulCachesize);
  td->bmounted = TRUE;
  SetLine(hwnd, k, szLine);
  snprintf(szTab, sizeof szTab, "Drive %c: [%s]", static_cast<char>('A' + i), FsName(i));

  WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  CreateNotebookPage(hwnd, static_cast<UCHAR>('A' + i), szTab, PAGE_INSERT);
  drv2pg[i].nr = static_cast<LONG>(pNotebook->ArrCount) - 1;
  NBPAGE *page = reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, pNotebook->ArrCount - 1));
  BringBackLinks(page->hwnd, static_cast<ULONG>('A' + i));
  DosReleaseMutexSem(hmtx);

  WinInvalidateRect(hwndNotebook, nullptr, TRUE);
  DrawPage(hwndNotebook, static_cast<ULONG>(drv2pg[i].nr));
  EnableButtons(hwnd, FALSE, TRUE);
  SetSetupStatus("");
}

// The tool runs under hmtx: no link run of the monitor meets a drive that
// is going away. The page's records leave the registry and are kept aside
// before the page goes (DeleteNotebookPage).
static void UnmountDrive(HWND hwnd, LONG k, ULONG i) {
  TDRIVE *td = &tvfsDrive[i].td;
  if (!td->bmounted) return;
  if (!GetFileSystem(i)) return;
  WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  LONG rc = RunMountTool("TVUMOUNT.EXE", i, 'f');
  if (rc == 0) {
    DeleteNotebookPage(hwnd, drv2pg[i].nr);
    drv2pg[i].nr = -1;
  }
  DosReleaseMutexSem(hmtx);
  if (rc != 0) {
    EnableButtons(hwnd, FALSE, TRUE);
    td->bmounted = TRUE;
    ReportFailure("TVUMOUNT.EXE", "unmounted", i, rc);
    return;
  }
  CHAR szLine[LINE_SIZE];
  tvfsDrive[i].fs[0] = 0;
  FormatLine(szLine, i, "", FALSE, 0);
  td->bmounted = FALSE;
  SetLine(hwnd, k, szLine);
  EnableButtons(hwnd, TRUE, FALSE);
  SetSetupStatus("");
}

void SetupCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  (void)msg;
  (void)mp2;
  LONG k;
  ULONG i = SelectedDrive(hwnd, &k);
  if (i == 0) return;
  switch (SHORT1FROMMP(mp1)) {
    case ID_MOUNT:
      MountDrive(hwnd, k, i);
      break;
    case ID_UNMOUNT:
      UnmountDrive(hwnd, k, i);
      break;
  }
}

MRESULT EXPENTRY Setup_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      SetupSetupPage(hwnd);
      return MRFROMLONG(0);
    case WM_COMMAND:
      SetupCommand(hwnd, msg, mp1, mp2);
      return MRFROMLONG(0);
    case WM_CONTROL:
      SetupControl(hwnd, mp1, mp2);
      return MRFROMLONG(0);
    case WM_SETUPREFRESH:
      SetupRefresh(hwnd);
      return MRFROMLONG(0);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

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

// The title of a drive object lies at byte 69 of its record in the user
// profile; a longer title is cut to the field, a shorter record has none.
void HoleDriveObjects(void) {
  for (ULONG i = 0; i < DRIVES; i++) {
    CHAR szId[16], szKey[8];
    snprintf(szId, sizeof szId, "<WP_DRIVE_%c>", static_cast<char>('A' + i));
    HOBJECT hobj = WinQueryObject(szId);
    if (hobj == 0) continue;
    snprintf(szKey, sizeof szKey, "%X", static_cast<unsigned>(hobj & 0xFFFF));
    ULONG cb = sizeof inibuffer;
    memset(inibuffer, 0, sizeof inibuffer);
    if (!PrfQueryProfileData(HINI_USERPROFILE, "PM_Abstract:Objects", szKey, inibuffer, &cb) || cb == 0)
      continue;
    PCHAR pszName = reinterpret_cast<PCHAR>(drv2pg[i].realname);
    if (cb > 69)
      CopyText(pszName, sizeof drv2pg[i].realname,
               reinterpret_cast<PCSZ>(inibuffer) + 69);
    else
      pszName[0] = 0;
    snprintf(reinterpret_cast<PCHAR>(drv2pg[i].pathname), sizeof drv2pg[i].pathname, "%c:",
             static_cast<char>('A' + i));
  }
}
