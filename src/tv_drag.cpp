// TV_CONT, direct manipulation on a drive page: folders and drive objects
// dropped on the page become new link records; a record dragged to the
// shredder is unlinked, leaves the registry and is freed.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

#define ID_CONTAINER 102

ULONG AcceptDrive(PCSZ sz) {
  for (ULONG i = 0; i < DRIVES; i++) {
    PCSZ pszName = reinterpret_cast<PCSZ>(drv2pg[i].realname);
    // A drive without a drive object has no name to be dragged by.
    if (pszName[0] && strcmp(pszName, sz) == 0) return i;
  }
  return NO_DRIVE;
}

// The serial number of the medium of the drive a path begins with; 0 when
// the path does not begin with a drive letter.
static ULONG SerialOfPath(PCSZ pszPath) {
  ULONG index = DriveIndex(pszPath[0]);
  if (index >= DRIVES || pszPath[1] != ':') return 0;
  return GetSerialNumber(index);
}

// A string handle's text into a buffer of BUFSIZE bytes; FALSE when it
// does not fit.
static BOOL ItemName(HSTR hstr, PSZ psz) {
  psz[0] = 0;
  if (DrgQueryStrNameLen(hstr) >= BUFSIZE) return FALSE;
  DrgQueryStrName(hstr, BUFSIZE, psz);
  return TRUE;
}

// The full path of an item, container name and source name, built in
// szFullPath; FALSE when it does not fit a record's link directory.
static BOOL ItemPath(PDRAGITEM pditem) {
  CHAR szContainer[BUFSIZE], szSource[BUFSIZE];
  if (!ItemName(pditem->hstrContainerName, szContainer) || !ItemName(pditem->hstrSourceName, szSource))
    return FALSE;
  if (strlen(szContainer) + strlen(szSource) > 259) return FALSE;
  snprintf(szFullPath, BUFSIZE, "%s%s", szContainer, szSource);
  return TRUE;
}

static USHORT ItemVerdict(PDRAGITEM pditem, USHORT usOp) {
  USHORT ops = pditem->fsSupportedOps;
  BOOL bMatch = ((ops & DO_COPYABLE) && usOp == DO_COPY) || ((ops & DO_MOVEABLE) && usOp == DO_MOVE) ||
                ((ops & DO_LINKABLE) && usOp == DO_MOVE);
  if (!bMatch) return DOR_NODROPOP;
  if (pditem->fsControl != 0 && pditem->fsControl != DC_CONTAINER) return DOR_NEVERDROP;
  if (pditem->fsControl == DC_CONTAINER) return DOR_DROP;
  CHAR szSource[BUFSIZE];
  ItemName(pditem->hstrSourceName, szSource);
  ULONG d = AcceptDrive(szSource);
  if (d == NO_DRIVE) return DOR_DROP;
  if (d < FIRST_DRIVE || GetSerialNumber(d) == 0) return DOR_NEVERDROP;
  return DOR_DROP;
}

MRESULT CNDragOver(HWND hwnd, PCNRDRAGINFO p) {
  (void)hwnd;
  if (!p || !p->pDragInfo) return MRFROM2SHORT(DOR_NODROPOP, 0);
  PDRAGINFO pdi = p->pDragInfo;
  DrgAccessDraginfo(pdi);
  USHORT usOp;
  switch (pdi->usOperation) {
    case DO_DEFAULT: {
      CHAR szContainer[BUFSIZE] = "";
      PDRAGITEM first = DrgQueryDragitemCount(pdi) ? DrgQueryDragitemPtr(pdi, 0) : nullptr;
      if (first) ItemName(first->hstrContainerName, szContainer);
      if (!szContainer[0]) {
        DrgFreeDraginfo(pdi);
        return MRFROM2SHORT(DOR_NODROPOP, 0);
      }
      usOp = DO_MOVE;
      break;
    }
    case DO_COPY:
    case DO_MOVE:
    case DO_LINK:
      usOp = pdi->usOperation;
      break;
    default:  // DO_UNKNOWN and any operation without a meaning here
      DrgFreeDraginfo(pdi);
      return MRFROM2SHORT(DOR_NODROPOP, 0);
  }
  USHORT usIndicator = DOR_DROP;
  ULONG cItems = DrgQueryDragitemCount(pdi);
  for (ULONG i = 0; i < cItems; i++) usIndicator = ItemVerdict(DrgQueryDragitemPtr(pdi, i), usOp);
  DrgFreeDraginfo(pdi);
  return MRFROM2SHORT(usIndicator, usOp);
}

// A folder on a removable medium without a serial number this user can
// read makes no record: its link could never follow the medium (a fixed
// drive's folder is taken whatever its serial). The drives of such folders
// come back as a mask (bit d for drive d) for TellNoSerial.
ULONG CNDrop(HWND hwnd, PCNRDRAGINFO p) {
  ULONG ulNoSerial = 0;
  if (!p || !p->pDragInfo) return 0;
  ULONG drive = GetDriveFromPage();
  PDRAGINFO pdi = p->pDragInfo;
  DrgAccessDraginfo(pdi);
  ULONG cItems = DrgQueryDragitemCount(pdi);
  for (ULONG i = 0; i < cItems; i++) {
    PDRAGITEM pditem = DrgQueryDragitemPtr(pdi, i);
    if (pditem->fsControl == DC_CONTAINER) {
      if (!ItemPath(pditem)) continue;
      ULONG serno = SerialOfPath(szFullPath);
      ULONG index = DriveIndex(szFullPath[0]);
      if (serno == 0 && index < DRIVES && IsRemovable(index)) {
        ulNoSerial |= 1UL << index;
        continue;
      }
      InsertRecord(hwnd, szFullPath, "", "", "", drive, serno);
    } else if (pditem->fsControl == 0) {
      CHAR szSource[BUFSIZE];
      ItemName(pditem->hstrSourceName, szSource);
      ULONG d = AcceptDrive(szSource);
      ULONG serno = d == NO_DRIVE ? 0 : GetSerialNumber(d);
      if (d != NO_DRIVE && d >= FIRST_DRIVE && serno != 0) {
        CHAR szRoot[8];
        snprintf(szRoot, sizeof szRoot, "%s\\", reinterpret_cast<PCSZ>(drv2pg[d].pathname));
        InsertRecord(hwnd, szRoot, "", "", "", drive, serno);
      } else if (ItemPath(pditem)) {
        serno = SerialOfPath(szFullPath);
        if (serno != 0)
          InsertRecord(hwnd, szFullPath, "", "", "", drive, serno);
        else if (szFullPath[1] == ':' && DriveIndex(szFullPath[0]) < DRIVES &&
                 IsRemovable(DriveIndex(szFullPath[0])))
          ulNoSerial |= 1UL << DriveIndex(szFullPath[0]);
      }
    }
  }
  DrgFreeDraginfo(pdi);
  return ulNoSerial;
}

// One message for a drop, naming each drive whose medium has no serial.
void TellNoSerial(HWND hwnd, ULONG ulDrives) {
  CHAR szDrives[3 * DRIVES + 1] = "";
  for (ULONG i = 0; i < DRIVES; i++)
    if (ulDrives & (1UL << i)) {
      CHAR szOne[4];
      snprintf(szOne, sizeof szOne, "%s%c:", szDrives[0] ? " " : "", static_cast<char>('A' + i));
      strncat(szDrives, szOne, sizeof szDrives - strlen(szDrives) - 1);
    }
  if (!szDrives[0]) return;
  CHAR szText[512];
  snprintf(szText, sizeof szText,
           "The medium in drive %s has no volume serial number that can be read here "
           "(no access to its device, and no record of it by the system). A link to it "
           "could never follow its medium, so the folder was not added.",
           szDrives);
  WinMessageBox(HWND_DESKTOP, hwnd, szText, "Folder not added", 0, MB_OK | MB_WARNING);
}

// The drag item names its record by the low 32 bits of its address; the
// record is looked up among the page's records, so a stale or foreign id
// finds nothing.
static ULONG RecordID(PCNRITEM pc) { return static_cast<ULONG>(reinterpret_cast<uintptr_t>(pc)); }

static PCNRITEM FindRecord(HWND hwnd, ULONG ulItemID) {
  HWND hwndCnr = WinWindowFromID(hwnd, ID_CONTAINER);
  PCNRITEM pc = static_cast<PCNRITEM>(
      WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
  // The walk ends at the last record (null) or on an error (-1).
  while (pc && reinterpret_cast<intptr_t>(pc) != -1) {
    if (RecordID(pc) == ulItemID) return pc;
    pc = static_cast<PCNRITEM>(
        WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(pc), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)));
  }
  return nullptr;
}

void CNInitDrag(HWND hwnd, PCNRDRAGINIT p) {
  if (!p || !p->pRecord) return;
  PCNRITEM pc = reinterpret_cast<PCNRITEM>(p->pRecord);
  PDRAGINFO pdi = DrgAllocDraginfo(1);
  if (!pdi) return;
  DRAGITEM di;
  memset(&di, 0, sizeof di);
  di.hwndItem = hwnd;
  di.ulItemID = RecordID(pc);
  di.hstrType = DrgAddStrHandle("TVFS_DIRECTORY");
  di.hstrRMF = DrgAddStrHandle("(DRM_DISCARD)x(DRF_UNKNOWN)");
  di.hstrContainerName = DrgAddStrHandle(pc->szTVFSDir);
  di.hstrSourceName = DrgAddStrHandle(pc->szLinkDir);
  di.hstrTargetName = DrgAddStrHandle(pc->szLinkDir);
  di.cxOffset = 0;
  di.cyOffset = 0;
  di.fsControl = 0;
  di.fsSupportedOps = DO_COPYABLE;
  DrgSetDragitem(pdi, &di, sizeof di, 0);

  DRAGIMAGE dimg;
  memset(&dimg, 0, sizeof dimg);
  dimg.cb = sizeof dimg;
  dimg.cptl = 0;
  dimg.hImage = WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE);
  dimg.fl = DRG_ICON;
  dimg.cxOffset = 0;
  dimg.cyOffset = 0;
  DrgDrag(hwnd, pdi, &dimg, 1, VK_ENDDRAG, nullptr);
  DrgDeleteDraginfoStrHandles(pdi);
  DrgFreeDraginfo(pdi);
}

// The made link goes by the directory and position it was made with; a
// record whose link is not made has nothing to undo. A link that may still
// be there (its unlink failed otherwise than "no such link") keeps its row,
// which shows the answer, so that it is not lost from sight.
static void DiscardRecord(HWND hwnd, PCNRITEM pc) {
  if (pc && UnlinkRecord(pc)) {
    ReleaseLinkEntries(pc);
    WinSendMsg(WinWindowFromID(hwnd, ID_CONTAINER), CM_REMOVERECORD, MPFROMP(&pc),
               MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
  }
}

MRESULT DMDiscard(HWND hwnd, PDRAGINFO p) {
  WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  PCNRITEM pc = nullptr;
  if (p && DrgAccessDraginfo(p) && DrgQueryDragitemCount(p) > 0) {
    pc = FindRecord(hwnd, DrgQueryDragitemPtr(p, 0)->ulItemID);
    DrgFreeDraginfo(p);
  }
  DiscardRecord(hwnd, pc);
  DosReleaseMutexSem(hmtx);
  return MRFROMLONG(DRR_SOURCE);
}

// Delete on a page: each selected record goes as if dropped on the
// shredder. The next one is found before a record goes with its row.
static PRECORDCORE NextSelected(HWND hwndCnr, PRECORDCORE after) {
  PRECORDCORE p = static_cast<PRECORDCORE>(
      WinSendMsg(hwndCnr, CM_QUERYRECORDEMPHASIS, MPFROMP(after), MPFROMSHORT(CRA_SELECTED)));
  return reinterpret_cast<intptr_t>(p) == -1 ? nullptr : p;
}

void CNDeleteKey(HWND hwnd) {
  HWND hwndCnr = WinWindowFromID(hwnd, ID_CONTAINER);
  WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  PRECORDCORE p = NextSelected(hwndCnr, reinterpret_cast<PRECORDCORE>(CMA_FIRST));
  while (p) {
    PRECORDCORE next = NextSelected(hwndCnr, p);
    DiscardRecord(hwnd, reinterpret_cast<PCNRITEM>(p));
    p = next;
  }
  DosReleaseMutexSem(hmtx);
}
