// TV_DIR: the TVFS-Directory dialog of a link: the directories of its TVFS
// drive to choose from, creating and deleting a plain directory there, and
// the link parameters with the option string they give TVLINK.EXE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zarvel.h"

// The walk goes on in steps of this many milliseconds, each step posted to
// the dialog, so that a drive with many directories never freezes it.
#define WM_HOLEDIR (WM_USER + 400)
#define HOLEDIR_SLICE 40
// A directory whose path (with its backslash) is longer than this is listed
// but not searched: its entries could not be listed below 260 characters.
#define WALK_MAXPATH 255

static BOOL *ParamField(TVLINKPARAM *ptlp, ULONG i) {
  BOOL *fields[] = {&ptlp->read, &ptlp->write, &ptlp->subtree, &ptlp->excl, &ptlp->t2t, &ptlp->dir};
  return fields[i];
}

// ---- link parameters ------------------------------------------------------

void BuildParam(PSZ pszParam, const TVLINKPARAM *ptlp) {
  CHAR sz[32] = "";
  if (ptlp->read && ptlp->write) {
    strcat(sz, "-rw ");
  } else {
    if (ptlp->read) strcat(sz, "-r ");
    if (ptlp->write) strcat(sz, "-w ");
  }
  if (ptlp->subtree) strcat(sz, "-c ");
  if (ptlp->excl) strcat(sz, "-x ");
  if (ptlp->t2t) strcat(sz, "-t ");
  if (ptlp->linkpos > 0) {
    size_t n = strlen(sz);
    snprintf(sz + n, sizeof sz - n, "-#%u", static_cast<unsigned>(ptlp->linkpos));
  }
  CopyText(pszParam, sizeof sz, sz);
}

static void SetzenParam(HWND hwnd, PCNRITEM p) {
  WinSendDlgItemMsg(hwnd, 410, SPBM_SETLIMITS, MPFROMLONG(9999), MPFROMLONG(0));
  for (ULONG i = 0; i < 6; i++)
    WinSendDlgItemMsg(hwnd, 404 + i, BM_SETCHECK, MPFROMLONG(*ParamField(&p->tlp, i)), MPVOID);
  WinSendDlgItemMsg(hwnd, 410, SPBM_SETCURRENTVALUE, MPFROMLONG(p->tlp.linkpos), MPVOID);
}

// Reads the parameter controls into the record and rebuilds its option
// string; TRUE when any byte of the parameters changed.
static BOOL AuslesenParam(HWND hwnd, PCNRITEM p) {
  TVLINKPARAM tlp;
  memset(&tlp, 0, sizeof tlp);
  LONG value = 0;
  WinSendDlgItemMsg(hwnd, 410, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
  tlp.linkpos = static_cast<ULONG>(value);
  for (ULONG i = 0; i < 6; i++)
    *ParamField(&tlp, i) = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, 404 + i, BM_QUERYCHECK, MPVOID, MPVOID)) == 1;
  BOOL bChanged = memcmp(&tlp, &p->tlp, sizeof tlp) != 0;
  p->tlp = tlp;
  BuildParam(p->szParam, &p->tlp);
  return bChanged;
}

// ---- the directory walk ----------------------------------------------------

// Starts the search of the directory in szPath, which ends in a backslash,
// as the walk's next level. FALSE when it is not searched: too deep, or
// nothing found.
static BOOL OpenWalkLevel(void) {
  ULONG pos = static_cast<ULONG>(strlen(szPath));
  if (pos > WALK_MAXPATH || cWalk >= WALKDEPTH) return FALSE;
  WALKLEVEL *level = &walk[cWalk];
  strcpy(szPath + pos, "*.*");
  level->hdir = HDIR_CREATE;
  ULONG cFound = 1;
  APIRET rc = DosFindFirst(szPath, &level->hdir, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &level->ffb,
                           sizeof level->ffb, &cFound, FIL_STANDARD);
  szPath[pos] = 0;
  if (rc != NO_ERROR || cFound == 0) return FALSE;
  level->pos = pos;
  level->bHave = TRUE;
  cWalk++;
  return TRUE;
}

// Closes every search the walk still has open.
void EndWalk(void) {
  while (cWalk > 0) DosFindClose(walk[--cWalk].hdir);
}

void BeginWalk(void) {
  EndWalk();
  OpenWalkLevel();
}

// Appends the next directory of the walk, depth first, to list 402 and
// returns TRUE; FALSE when the walk is through. Each directory is directly
// followed by its whole subtree, siblings in the file system's order.
BOOL HoleDir(HWND hwnd) {
  while (cWalk > 0) {
    WALKLEVEL *level = &walk[cWalk - 1];
    if (!level->bHave) {
      ULONG cFound = 1;
      if (DosFindNext(level->hdir, &level->ffb, sizeof level->ffb, &cFound) != NO_ERROR || cFound == 0) {
        DosFindClose(level->hdir);
        cWalk--;
        continue;
      }
    }
    level->bHave = FALSE;
    PCSZ name = level->ffb.achName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (strlen(name) + level->pos + 1 >= 260) continue;
    szPath[level->pos] = 0;
    strcat(szPath, name);
    WinSendDlgItemMsg(hwnd, 402, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szPath + 2));
    strcat(szPath, "\\");
    OpenWalkLevel();
    return TRUE;
  }
  return FALSE;
}

LONG SucheItem(HWND hwnd, PCSZ dir) {
  return static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
      hwnd, 402, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(dir))));
}

// The end of the walk: the root comes last, then the link's own directory
// is selected when it is listed, unless the user has chosen or typed
// another one meanwhile.
static void EndDirList(HWND hwnd) {
  WinSendDlgItemMsg(hwnd, 402, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("\\"));
  if (pcnr->szTVFSDir[0] == 0) return;
  CHAR szText[sizeof pcnr->szTVFSDir] = "";
  WinQueryWindowText(WinWindowFromID(hwnd, 402), sizeof szText, szText);
  if (strcmp(szText, pcnr->szTVFSDir) != 0) return;
  LONG index = SucheItem(hwnd, pcnr->szTVFSDir);
  if (index >= 0) WinSendDlgItemMsg(hwnd, 402, LM_SELECTITEM, MPFROMSHORT(index), MPFROMLONG(TRUE));
}

// Walks for one slice of time; the rest follows in the next step.
static void FillDirList(HWND hwnd) {
  if (!szPath) return;  // the dialog has ended
  ULONG ulStart = 0, ulNow = 0;
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ulStart, sizeof ulStart);
  while (HoleDir(hwnd)) {
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ulNow, sizeof ulNow);
    if (ulNow - ulStart >= HOLEDIR_SLICE) {
      // Lets the window system catch up before the next slice.
      QMSG qmsg;
      WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE);
      WinPostMsg(hwnd, WM_HOLEDIR, MPVOID, MPVOID);
      return;
    }
  }
  EndDirList(hwnd);
}

static void ReleasePath(void) {
  EndWalk();
  free(szPath);
  szPath = nullptr;
}

// ---- filling and reading the dialog ------------------------------------------

void Setzen(HWND hwnd, PCNRITEM p) {
  ReleasePath();
  szPath = static_cast<PCHAR>(calloc(1, BUFSIZE));
  SetzenParam(hwnd, p);
  WinSendDlgItemMsg(hwnd, 402, EM_SETTEXTLIMIT, MPFROMSHORT(259), MPVOID);
  WinSendDlgItemMsg(hwnd, 413, EM_SETTEXTLIMIT, MPFROMSHORT(259), MPVOID);
  // The link's directory stands in the field from the start, listed or not
  // (a directory whose medium is out, or that was just typed into the
  // record's cell, exists only once it is linked): OK without a change
  // keeps it.
  WinSetDlgItemText(hwnd, 402, p->szTVFSDir);
  if (!szPath) return;
  snprintf(szPath, BUFSIZE, "%c:\\", static_cast<char>(p->drive));
  BeginWalk();
  FillDirList(hwnd);
}

ULONG Auslesen(HWND hwnd, PCNRITEM p) {
  PCHAR pszText = static_cast<PCHAR>(calloc(1, BUFSIZE));
  BOOL bDir = FALSE;
  if (pszText) {
    WinQueryWindowText(WinWindowFromID(hwnd, 402), BUFSIZE, pszText);
    RootTVFSDir(pszText, sizeof p->szTVFSDir);
    CHAR szOld[sizeof p->szTVFSDir];
    CopyText(szOld, sizeof szOld, p->szTVFSDir);
    RootTVFSDir(szOld, sizeof szOld);
    // The same directory, with or without its leading backslash, is no
    // change: the record keeps its text.
    bDir = strcmp(pszText, szOld) != 0;
    if (bDir) CopyText(p->szTVFSDir, sizeof p->szTVFSDir, pszText);
  }
  BOOL bParam = AuslesenParam(hwnd, p);
  free(pszText);
  ReleasePath();
  if (bDir && bParam) return 1;
  if (bDir) return 2;
  if (bParam) return 3;
  return 0;
}

// ---- creating and deleting a directory ------------------------------------

static void DirBox(PCSZ pszText, PCSZ pszCaption) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszText, pszCaption, 0, MB_OK | MB_ERROR);
}

static void StringBox(ULONG idText, ULONG idCaption) {
  CHAR szCaption[16] = "", szText[64] = "";
  WinLoadString(hab, NULLHANDLE, idCaption, sizeof szCaption, szCaption);
  WinLoadString(hab, NULLHANDLE, idText, sizeof szText, szText);
  DirBox(szText, szCaption);
}

void CreateDeleteDir(HWND hwnd, BOOL bDel, PCNRITEM p) {
  CHAR szText[BUFSIZE] = "", szFull[BUFSIZE + 4];
  WinQueryWindowText(WinWindowFromID(hwnd, 413), BUFSIZE, szText);
  DirBox(szText, "Test1");
  if (strchr(szText, ':')) {
    StringBox(10003, 10002);
    return;
  }
  if (szText[0] == '\\')
    snprintf(szFull, sizeof szFull, "%c:%s", static_cast<char>(p->drive), szText);
  else
    snprintf(szFull, sizeof szFull, "%c:\\%s", static_cast<char>(p->drive), szText);
  DirBox(szFull, "Test2");
  APIRET rc = bDel ? DosDeleteDir(szFull) : DosCreateDir(szFull, nullptr);
  if (rc > 0) {
    StringBox(11000 + rc, 11000);
    return;
  }
  if (bDel) {
    LONG index = SucheItem(hwnd, szText);
    if (index >= 0) WinSendDlgItemMsg(hwnd, 402, LM_DELETEITEM, MPFROMSHORT(index), MPVOID);
  } else {
    WinSendDlgItemMsg(hwnd, 402, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szText));
  }
}

// ---- the dialog ----------------------------------------------------------------

MRESULT EXPENTRY DirWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      pcnr = static_cast<PCNRITEM>(PVOIDFROMMP(mp2));
      Setzen(hwnd, pcnr);
      return MRFROMLONG(FALSE);
    case WM_HOLEDIR:
      FillDirList(hwnd);
      return MRFROMLONG(0);
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
          WinDismissDlg(hwnd, Auslesen(hwnd, pcnr));
          break;
        case DID_CANCEL:
          ReleasePath();
          WinDismissDlg(hwnd, 0);
          break;
        case 414:
          CreateDeleteDir(hwnd, FALSE, pcnr);
          break;
        case 415:
          CreateDeleteDir(hwnd, TRUE, pcnr);
          break;
      }
      return MRFROMLONG(0);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG GetTVFSDir(PCNRITEM pc) {
  HWND hwnd = WinLoadDlg(HWND_DESKTOP, hwndFrame, DirWndProc, NULLHANDLE, 400, pc);
  if (hwnd == NULLHANDLE) {
    ReleasePath();
    return 0;
  }
  ULONG ulResult = WinProcessDlg(hwnd);
  WinDestroyWindow(hwnd);
  ReleasePath();  // however the dialog ended
  return ulResult == DID_ERROR ? 0 : ulResult;
}
