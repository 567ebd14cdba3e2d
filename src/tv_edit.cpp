// TV_CONT, the notifications of a drive page's container: the dispatcher
// that takes and gives back hmtx around them, in-place editing of the three
// editable columns, Enter on a record, which opens its TVFS-Directory
// dialog and relinks as the dialog answers, and Delete, which shreds the
// selected records.
#include <cstring>

#include "zarvel.h"

#define ID_CONTAINER 102

// The main thread waits for hmtx while it keeps serving the messages that
// other threads send it: the monitor repaints the pages while holding hmtx.
static void RequestMutex(void) { WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT); }
static void ReleaseMutex(void) { DosReleaseMutexSem(hmtx); }

static void ResetTick(void) {
  ULONG ulPosts;
  DosResetEventSem(hsem, &ulPosts);
}

MRESULT ContControl(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  MRESULT mr = MRFROMLONG(0);
  switch (SHORT2FROMMP(mp1)) {
    case CN_DRAGOVER:
      RequestMutex();
      mr = CNDragOver(hwnd, static_cast<PCNRDRAGINFO>(mp2));
      ReleaseMutex();
      return mr;
    case CN_DROP: {
      RequestMutex();
      ULONG ulNoSerial = CNDrop(hwnd, static_cast<PCNRDRAGINFO>(mp2));
      ReleaseMutex();
      // Told with hmtx released: the monitor runs on while the box is up.
      TellNoSerial(hwnd, ulNoSerial);
      return MRFROMLONG(0);
    }
    case CN_ENTER:
      RequestMutex();
      CNEnter(hwnd, static_cast<PNOTIFYRECORDENTER>(mp2));
      ReleaseMutex();
      return MRFROMLONG(0);
    case CN_DELETEKEY:
      CNDeleteKey(hwnd);
      UpdateContainers();
      return MRFROMLONG(0);
    case CN_INITDRAG:
      RequestMutex();
      CNInitDrag(hwnd, static_cast<PCNRDRAGINIT>(mp2));
      ReleaseMutex();
      return MRFROMLONG(0);
    case CN_REALLOCPSZ:
      RequestMutex();
      mr = CNReallocPSZ(hwnd, static_cast<PCNREDITDATA>(mp2));
      ReleaseMutex();
      return mr;
    case CN_BEGINEDIT:
      // Held until the edit ends: no monitor pass while an edit field is open.
      RequestMutex();
      return CNBeginEdit(hwnd, static_cast<PCNREDITDATA>(mp2));
    case CN_ENDEDIT:
      mr = CNEndEdit(hwnd, static_cast<PCNREDITDATA>(mp2));
      ReleaseMutex();
      return mr;
  }
  return MRFROMLONG(0);
}

static PCSZ ColumnTitle(PCNREDITDATA p) {
  return p->pFieldInfo && p->pFieldInfo->pTitleData ? static_cast<PCSZ>(p->pFieldInfo->pTitleData) : "";
}

// A text longer than its field is cut to the field: the container copies
// only as many bytes as cbText says.
MRESULT CNReallocPSZ(HWND hwnd, PCNREDITDATA p) {
  (void)hwnd;
  if (!p) return MRFROMLONG(FALSE);
  PCSZ pszTitle = ColumnTitle(p);
  ULONG cbMax;
  if (strcmp(pszTitle, "TVFS-Directory") == 0)
    cbMax = 259;
  else if (strcmp(pszTitle, "Medianame") == 0)
    cbMax = 256;
  else if (strcmp(pszTitle, "TVFS Params") == 0)
    cbMax = 31;
  else
    return MRFROMLONG(TRUE);
  if (p->cbText > cbMax) p->cbText = cbMax;
  return MRFROMLONG(TRUE);
}

MRESULT CNBeginEdit(HWND hwnd, PCNREDITDATA p) {
  (void)hwnd;
  (void)p;
  return MRFROMLONG(0);
}

// The TVFS directory of the record's last link entry, into szFullPath;
// empty when the record has none.
static void OldTVFSDir(PCNRITEM pc) {
  szFullPath[0] = 0;
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i));
    if (l->pcnr == pc) CopyText(szFullPath, BUFSIZE, l->szTVFSDir);
  }
}

// The registry keeps its names in lower case; the record keeps the text as
// the user wrote it, so that the dialog finds it in its list again. Hence
// the registry and the unlink get copies.
static void RegisterRecord(ULONG drive, PCNRITEM pc) {
  CHAR szTVFSDir[sizeof pc->szTVFSDir], szLinkDir[sizeof pc->szLinkDir];
  ULONG index = DriveIndex(pc->szLinkDir[0]);
  strcpy(szTVFSDir, pc->szTVFSDir);
  InsertTVFSDir(drive, szTVFSDir, IsRemovable(index), index);
  strcpy(szTVFSDir, pc->szTVFSDir);
  strcpy(szLinkDir, pc->szLinkDir);
  InsertLinkDir(drive, szTVFSDir, szLinkDir, pc);
  StoreChanges();  // before the monitor can link it
}

// New options: the made link goes by what it was made with, then the record
// is linked with its options at once and shows the outcome. A record
// without a TVFS directory has nowhere to be linked into; one without a
// link entry is registered instead and linked by the monitor, so that no
// link is made that a medium change would not find.
static void Relink(ULONG drive, PCNRITEM pc) {
  if (!UnlinkRecord(pc) || !pc->szTVFSDir[0]) return;
  if (HasLinkEntry(pc)) {
    StoreChanges();
    LinkRecord(drive, pc);
  } else {
    RegisterRecord(drive, pc);
  }
}

MRESULT CNEndEdit(HWND hwnd, PCNREDITDATA p) {
  (void)hwnd;
  if (!p || !p->pRecord) return MRFROMLONG(0);
  PCNRITEM pc = reinterpret_cast<PCNRITEM>(p->pRecord);
  ULONG drive = GetDriveFromPage();
  PCSZ pszTitle = ColumnTitle(p);
  if (strcmp(pszTitle, "TVFS-Directory") == 0) {
    RootTVFSDir(pc->szTVFSDir, sizeof pc->szTVFSDir);
    if (pc->szTVFSDir[0]) {
      OldTVFSDir(pc);
      if (!szFullPath[0])
        RegisterRecord(drive, pc);  // the monitor links it at its next pass
      else
        TVFSPfad_aendern(drive, pc, pc->szTVFSDir, szFullPath);
    }
  } else if (strcmp(pszTitle, "TVFS Params") == 0) {
    Relink(drive, pc);
  }
  ResetTick();
  return MRFROMLONG(0);
}

// A record without a link entry whose directory the dialog changed is
// registered, never linked at once: a link made without registry entries
// would stay in TVFS after its medium is gone.
void CNEnter(HWND hwnd, PNOTIFYRECORDENTER p) {
  if (!p || !p->pRecord) return;
  PCNRITEM pc = reinterpret_cast<PCNRITEM>(p->pRecord);
  // A record kept as stored has stand-ins for names: there is nothing the
  // dialog could show or change.
  if (pc->ulKeptCp) {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
    return;
  }
  ULONG drive = GetDriveFromPage();
  CopyText(szFullPath, BUFSIZE, pc->szTVFSDir);
  switch (GetTVFSDir(pc)) {
    case 1:
    case 2:
      // An emptied directory, as in the cell: the made link stays where it
      // is until the shredder or a medium change removes it.
      if (!pc->szTVFSDir[0]) break;
      if (HasLinkEntry(pc))
        TVFSPfad_aendern(drive, pc, pc->szTVFSDir, szFullPath);
      else
        RegisterRecord(drive, pc);
      break;
    case 3:
      Relink(drive, pc);
      break;
  }
  PRECORDCORE prc = p->pRecord;
  WinSendMsg(WinWindowFromID(hwnd, ID_CONTAINER), CM_INVALIDATERECORD, MPFROMP(&prc),
             MPFROM2SHORT(1, CMA_TEXTCHANGED));
  ResetTick();
}
