// ZARVEL's main module: the main program, the client window, the start-up
// that runs while the client is created and the close.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zarvel.h"

// A second WM_CLOSE (the user and a signal at once) must not run the close
// again on released tables.
static BOOL bClosed = FALSE;

// The client's timer that keeps the profile up to date while the program runs.
#define ID_STORETIMER 1
#define STORE_INTERVAL 1000

static void Status(PCSZ pszText) { WinSetDlgItemText(hwndInit, 304, pszText); }

// Waits for a thread to end while serving the messages other threads send
// to this one: the drive-test thread may be repainting the pages.
static void WaitForThread(TID tidWait) {
  if (tidWait == 0) return; // never started
  HEV hevIdle = NULLHANDLE;
  DosCreateEventSem(nullptr, &hevIdle, 0, FALSE);
  for (;;) {
    TID t = tidWait;
    APIRET rc = DosWaitThread(&t, DCWW_NOWAIT);
    if (rc != ERROR_THREAD_NOT_TERMINATED) break;
    WinWaitEventSem(hevIdle, 20);
  }
  DosCloseEventSem(hevIdle);
}

MRESULT EXPENTRY Init_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    CenterDialog(HWND_DESKTOP, hwnd);
    return MRFROMLONG(0);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void AllocBuffers(void) {
  szFullPath = static_cast<PCHAR>(calloc(1, BUFSIZE));
  szLinkPath = static_cast<PCHAR>(calloc(1, BUFSIZE));
  fsdname = static_cast<PCHAR>(calloc(1, BUFSIZE));
}

void FreeBuffers(void) {
  free(szFullPath);
  free(szLinkPath);
  free(fsdname);
  szFullPath = szLinkPath = fsdname = nullptr;
}

void CreateTables(void) {
  pNotebook = ArrayStart(sizeof(NBPAGE));
  pTVFSDirs = ArrayStart(sizeof(TVFS_ITEM));
  pLinkDirs = ArrayStart(sizeof(LINK_ITEM));
  pFileList = ArrayStart(sizeof(SCREENITEM));
  pIniAside = ArrayStart(sizeof(STORED_LINK));
}

void KillTables(void) {
  _Array **tables[] = {&pNotebook, &pTVFSDirs, &pLinkDirs, &pFileList, &pIniAside};
  for (_Array **t : tables) {
    if (*t) ArrayKill(*t);
    *t = nullptr;
  }
  KillDirIndex();
}

void WMCreate(HWND hwnd) {
  ULONG ulPosts;
  AllocBuffers();
  DosQuerySysInfo(QSV_VERSION_MINOR, QSV_VERSION_MINOR, &ulVersion, sizeof ulVersion);
  hwndInit = WinLoadDlg(HWND_DESKTOP, hwndFrame, Init_Proc, NULLHANDLE, 300, nullptr);

  CreateTables();
  Status("Tables initialized");

  ReadDrives();
  Status("Driveinfo read");
  MountDrives();
  TVFS_Init(hwnd);
  ReadData();
  Status("Data read");

  // hmtx was claimed by main before anything else.
  DosCreateEventSem("\\SEM32\\ZARVEL_EVENT", &hsem, 0, FALSE);
  DosResetEventSem(hsem, &ulPosts);
  DosCreateEventSem("\\SEM32\\ZARVEL_REMOTE", &hsemScreen, 0, FALSE);
  DosResetEventSem(hsemScreen, &ulPosts);
  Status("Semaphores created");

  // A thread that could not be started keeps tid 0: the close waits for
  // no thread then (a wait for thread 0 would wait for any thread).
  bStatus = TRUE;
  if (DosCreateThread(&tid, DriveTestThread, 0, 0, 8192) != NO_ERROR) tid = 0;
  DosStartTimer(10000, hsem, &htimer);
  bStatusScreen = TRUE;
  if (DosCreateThread(&tidScreen, UpdateScreen, 0, 0, 8192) != NO_ERROR) tidScreen = 0;
  DosStartTimer(1000, hsemScreen, &htScreen);
  Status("Threads created and started");
  WinDestroyWindow(hwndInit);
  hwndInit = NULLHANDLE;
  MarkStored();
  WinStartTimer(hab, hwnd, ID_STORETIMER, STORE_INTERVAL);
}

// Ends both worker threads. The drive-test thread checks bStatus before
// every tick and every tool run; the post wakes it so that it sees the flag.
// A tool it is running is waited for; none starts after this, and the
// thread leaves hmtx released.
void StopThreads(void) {
  bStatus = FALSE;
  DosStopTimer(htimer);
  DosPostEventSem(hsem);
  WaitForThread(tid);
  DosCloseEventSem(hsem);

  bStatusScreen = FALSE;
  DosStopTimer(htScreen);
  WaitForThread(tidScreen);
  DosCloseEventSem(hsemScreen);
}

void WMClose(HWND hwnd) {
  WinStopTimer(hab, hwnd, ID_STORETIMER);
  StopThreads();
  WriteData();

  DosError(FERR_DISABLEHARDERR);
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    if (!tvfsDrive[i].td.bmounted) continue;
    CHAR szDrive[3] = {static_cast<CHAR>('A' + i), ':', 0};
    const char *argv[] = {"TVUMOUNT.EXE", szDrive, nullptr};
    spawnvp(P_WAIT, argv[0], argv);
  }

  KillTables();
  FreeBuffers();
}

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      bClosed = FALSE;
      WMCreate(hwnd);
      return MRFROMLONG(0);
    case WM_SIZE:
      TVFS_Size(hwnd, mp2);
      return MRFROMLONG(0);
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) == ID_STORETIMER && !bClosed) StoreChanges();
      return MRFROMLONG(0);
    case WM_CLOSE:
      if (!bClosed) {
        bClosed = TRUE;
        WMClose(hwnd);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
      }
      return MRFROMLONG(0);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Why this copy does not start: on standard error, and in a message box as
// well when there is a display, since a copy started from a menu has no
// terminal to show standard error.
static void Refuse(PCSZ pszWhy) {
  fprintf(stderr, "zarvel: %s\n", pszWhy);
  if (!WinDisplayPresent()) return;
  HAB habRefuse = WinInitialize(0);
  HMQ hmqRefuse = WinCreateMsgQueue(habRefuse, 0);
  CHAR szText[CCHMAXPATH + 120];
  snprintf(szText, sizeof szText, "TVFS-Control: %s.", pszWhy);
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, szText, "TVFS-Control", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
  WinDestroyMsgQueue(hmqRefuse);
  WinTerminate(habRefuse);
}

// Claims the program's mutex before anything else. When it cannot be
// owned, by another copy or for any other reason, the copy says why and
// leaves before it touches any drive or profile.
static BOOL ClaimProgramMutex(void) {
  APIRET rc = DosCreateMutexSem("\\SEM32\\ZARVEL_MUTEX", &hmtx, DC_SEM_SHARED, FALSE);
  if (rc == NO_ERROR) return TRUE;
  hmtx = NULLHANDLE;
  PCSZ pszWhy;
  switch (rc) {
    case ERROR_DUPLICATE_NAME: pszWhy = "another copy is running already"; break;
    case ERROR_ACCESS_DENIED: pszWhy = "the runtime directory for semaphore names is refused"; break;
    case ERROR_PATH_NOT_FOUND: pszWhy = "the runtime directory for semaphore names cannot be made"; break;
    default: pszWhy = "the program's mutex cannot be claimed"; break;
  }
  CHAR szWhy[200];
  snprintf(szWhy, sizeof szWhy, "%s (error %lu); not started", pszWhy, static_cast<unsigned long>(rc));
  Refuse(szWhy);
  return FALSE;
}

// Claims the system directory: ZARVEL.LCK opened with deny-read-write and
// kept open for the whole run. The mutex alone meets only copies that share
// a runtime directory; two copies on one system directory would unmount
// each other's TVFS drives and overwrite each other's profile.
static BOOL ClaimHome(void) {
  ULONG ulAction;
  APIRET rc = DosOpen("ZARVEL.LCK", &hfHome, &ulAction, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
  if (rc == NO_ERROR) return TRUE;
  hfHome = NULLHANDLE;
  CHAR szLock[CCHMAXPATH] = "ZARVEL.LCK";
  DosQueryPathInfo("ZARVEL.LCK", FIL_QUERYFULLNAME, szLock, sizeof szLock);
  CHAR szWhy[CCHMAXPATH + 100];
  if (rc == ERROR_SHARING_VIOLATION)
    snprintf(szWhy, sizeof szWhy, "another copy is running on this system directory (%s is held); not started",
             szLock);
  else
    snprintf(szWhy, sizeof szWhy, "%s cannot be opened (error %lu); not started", szLock,
             static_cast<unsigned long>(rc));
  Refuse(szWhy);
  return FALSE;
}

int ZarvelMain(void) {
  if (!ClaimHome()) return 1;
  if (!ClaimProgramMutex()) {
    DosClose(hfHome);
    return 1;
  }
  hab = WinInitialize(0);
  hmq = WinCreateMsgQueue(hab, 0);
  DosError(FERR_DISABLEHARDERR);
  WinCancelShutdown(hmq, FALSE);
  WinRegisterClass(hab, "TVFS_Class", ClientWndProc, CS_SIZEREDRAW, 0);
  ULONG flFrame = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST;
  hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flFrame, "TVFS_Class", "TVFS-Control",
                                 WS_CLIPCHILDREN | WS_SYNCPAINT, NULLHANDLE, 1000, &hwndClient);
  WinSetPresParam(hwndClient, PP_FONTNAMESIZE, 7, const_cast<char *>("8.Helv"));
  WinRestoreWindowPos("TVFS-Control", "TVFS-Pos", hwndFrame);
  TVREMOTE_ADD(hmq, "TVFS-Control");

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

  TVREMOTE_DELETE(hmq);
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  // Held to the end, so that a new copy starts only once this one is done.
  DosCloseMutexSem(hmtx);
  DosClose(hfHome);
  return 0;
}
