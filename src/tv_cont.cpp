// TV_CONT: the link records that the drive pages' containers show, the
// nine columns of a drive page, inserting a record and moving a link to
// another TVFS directory.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "zarvel.h"

#define ID_CONTAINER 102

// A TVFS directory without its leading backslash names the same directory
// from the root; it gets the backslash wherever it enters a record, so that
// the registry, the tools and the profile all see one spelling. A text that
// has no room for it left stays as it is, which the tools read the same way.
void RootTVFSDir(PSZ pszDir, size_t cb) {
  size_t cch = strlen(pszDir);
  if (cch == 0 || pszDir[0] == '\\' || cch + 2 > cb) return;
  memmove(pszDir + 1, pszDir, cch + 1);
  pszDir[0] = '\\';
}

void FillInRecord(PCNRITEM pci, PCSZ LinkDir, PCSZ TVFSDir, PCSZ MediaName, PCSZ Param,
                  ULONG d, ULONG serno) {
  DATETIME dt{};
  DosGetDateTime(&dt);
  pci->serno = serno;
  pci->drive = d;
  pci->ldrive = DriveIndex(LinkDir[0]);
  CopyText(pci->szTVFSDir, sizeof pci->szTVFSDir, TVFSDir);
  RootTVFSDir(pci->szTVFSDir, sizeof pci->szTVFSDir);
  CopyText(pci->szLinkDir, sizeof pci->szLinkDir, LinkDir);
  CopyText(pci->szMediaName, sizeof pci->szMediaName, MediaName);
  CopyText(pci->szParam, sizeof pci->szParam, Param);
  strcpy(pci->szActive, " ");
  snprintf(pci->szMediaNumber, sizeof pci->szMediaNumber, "%X", serno);
  pci->useDate.day = dt.day;
  pci->useDate.month = dt.month;
  pci->useDate.year = dt.year;
  pci->useTime.hours = dt.hours;
  pci->useTime.minutes = dt.minutes;
  pci->useTime.seconds = dt.seconds;
  pci->useTime.ucReserved = 0;
  pci->bCreated = FALSE;
  pci->szMadeDir[0] = 0;
  pci->ulMadePos = 0;
  pci->ulKeptCp = 0;
  pci->ret = 0;
  pci->pszTVFSDir = pci->szTVFSDir;
  pci->pszLinkDir = pci->szLinkDir;
  pci->pszMediaNumber = pci->szMediaNumber;
  pci->pszMediaName = pci->szMediaName;
  pci->pszParam = pci->szParam;
  pci->pszActive = pci->szActive;
}


#define COLUMN_STRING (CFA_STRING | CFA_HORZSEPARATOR)
static const CNRCOLUMN aColumns[] = {
    {"Active", COLUMN_STRING | CFA_CENTER | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(CNRITEM, pszActive)},
    {"TVFS-Directory", COLUMN_STRING | CFA_LEFT, offsetof(CNRITEM, pszTVFSDir)},
    {"Link-Directory", COLUMN_STRING | CFA_LEFT | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(CNRITEM, pszLinkDir)},
    {"Medianame", COLUMN_STRING | CFA_LEFT | CFA_SEPARATOR, offsetof(CNRITEM, pszMediaName)},
    {"Medianumber", COLUMN_STRING | CFA_LEFT | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(CNRITEM, pszMediaNumber)},
    {"TVFS Params", COLUMN_STRING | CFA_CENTER | CFA_SEPARATOR, offsetof(CNRITEM, pszParam)},
    {"TVFS Error", CFA_ULONG | CFA_HORZSEPARATOR | CFA_LEFT | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(CNRITEM, ret)},
    {"date of creation", CFA_DATE | CFA_HORZSEPARATOR | CFA_CENTER | CFA_SEPARATOR | CFA_FIREADONLY, offsetof(CNRITEM, useDate)},
    {"time of creation", CFA_TIME | CFA_HORZSEPARATOR | CFA_CENTER | CFA_FIREADONLY, offsetof(CNRITEM, useTime)},
};
#define COLUMNS (sizeof aColumns / sizeof aColumns[0])
#define LEFT_COLUMN 1 // "TVFS-Directory": the last column left of the split bar

// Fills and inserts the field infos of a details view from its columns, the
// last left of the split bar at iLeft, and gives the view its title.
void SetupDetailsView(HWND hwndCnr, const CNRCOLUMN *aCols, ULONG cCols, ULONG iLeft, PCSZ pszTitle) {
  PFIELDINFO pfiFirst = static_cast<PFIELDINFO>(
      WinSendMsg(hwndCnr, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(cCols), MPVOID));
  if (!pfiFirst) return;
  PFIELDINFO pfiLeft = nullptr;
  PFIELDINFO pfi = pfiFirst;
  for (ULONG n = 0; n < cCols && pfi; n++, pfi = pfi->pNextFieldInfo) {
    pfi->flData = aCols[n].flData;
    pfi->flTitle = CFA_CENTER | CFA_FITITLEREADONLY;
    pfi->pTitleData = const_cast<PSZ>(aCols[n].pszTitle);
    pfi->offStruct = aCols[n].offStruct;
    if (n == iLeft) pfiLeft = pfi;
  }
  FIELDINFOINSERT fii{};
  fii.cb = sizeof fii;
  fii.pFieldInfoOrder = reinterpret_cast<PFIELDINFO>(CMA_FIRST);
  fii.fInvalidateFieldInfo = TRUE;
  fii.cFieldInfoInsert = cCols;
  WinSendMsg(hwndCnr, CM_INSERTDETAILFIELDINFO, MPFROMP(pfiFirst), MPFROMP(&fii));

  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.pFieldInfoLast = pfiLeft;
  ci.pszCnrTitle = const_cast<PSZ>(pszTitle);
  ci.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DETAILSVIEWTITLES | CA_TITLEREADONLY;
  WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&ci),
             MPFROMLONG(CMA_PFIELDINFOLAST | CMA_CNRTITLE | CMA_FLWINDOWATTR));
  WinShowWindow(hwndCnr, TRUE);
}

void SetupContainer(HWND hwnd) {
  SetupDetailsView(WinWindowFromID(hwnd, ID_CONTAINER), aColumns, COLUMNS, LEFT_COLUMN, "Overview of Links");
}

static PCNRITEM AllocRecord(HWND hwndCnr) {
  return static_cast<PCNRITEM>(
      WinSendMsg(hwndCnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(CNRITEM) - sizeof(RECORDCORE)), MPFROMLONG(1)));
}

// The record at the end of the container; freed when it cannot go there.
static BOOL AddRecord(HWND hwndCnr, PCNRITEM pci) {
  RECORDINSERT ri{};
  ri.cb = sizeof ri;
  ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
  ri.pRecordParent = nullptr;
  ri.fInvalidateRecord = TRUE;
  ri.zOrder = CMA_TOP;
  ri.cRecordsInsert = 1;
  if (!LONGFROMMR(WinSendMsg(hwndCnr, CM_INSERTRECORD, MPFROMP(pci), MPFROMP(&ri)))) {
    WinSendMsg(hwndCnr, CM_FREERECORD, MPFROMP(&pci), MPFROMSHORT(1));
    return FALSE;
  }
  return TRUE;
}

// The registry gets copies: it keeps its names in lower case, the record
// keeps the text as the user wrote it.
PCNRITEM InsertRecord(HWND hwnd, PCSZ LinkDir, PCSZ TVFSDir, PCSZ MediaName, PCSZ Param, ULONG drive,
                      ULONG serno) {
  HWND hwndCnr = WinWindowFromID(hwnd, ID_CONTAINER);
  PCNRITEM pci = AllocRecord(hwndCnr);
  if (!pci) return nullptr;
  FillInRecord(pci, LinkDir, TVFSDir, MediaName, Param, drive, serno);
  if (!AddRecord(hwndCnr, pci)) return nullptr;
  if (pci->szTVFSDir[0]) {
    CHAR szTVFSDir[sizeof pci->szTVFSDir], szLinkDir[sizeof pci->szLinkDir];
    ULONG index = DriveIndex(pci->szLinkDir[0]);
    strcpy(szTVFSDir, pci->szTVFSDir);
    InsertTVFSDir(drive, szTVFSDir, IsRemovable(index), index);
    strcpy(szTVFSDir, pci->szTVFSDir);
    strcpy(szLinkDir, pci->szLinkDir);
    InsertLinkDir(drive, szTVFSDir, szLinkDir, pci);
  }
  return pci;
}

// The user sees the record on its page, where it belongs, and can shred
// it; no cell can be edited, since an edit would turn the stand-ins into
// names.
PCNRITEM InsertKeptRecord(HWND hwnd, const STORED_LINK *link) {
  HWND hwndCnr = WinWindowFromID(hwnd, ID_CONTAINER);
  PCNRITEM pci = AllocRecord(hwndCnr);
  if (!pci) return nullptr;
  INI_ITEM shown;
  StandInNames(link, &shown);
  FillInRecord(pci, shown.szLinkDir, shown.szTVFSDir, shown.szMediaName, shown.szParam, link->item.drive,
               link->item.serno);
  pci->tlp = link->item.tlp;
  pci->ulKeptCp = link->ulCodepage;
  pci->iniKept = link->item;
  pci->rc.flRecordAttr |= CRA_RECORDREADONLY;
  return AddRecord(hwndCnr, pci) ? pci : nullptr;
}

// Moves a link to another TVFS directory; the callers have written neu into
// the record's szTVFSDir already. The old link goes by what it was made
// with (alt, the directory as the caller last knew it, is not needed for
// that); only when it is gone is the record linked under neu at once,
// showing the outcome. A link that may still be where it was (its unlink
// failed) keeps the record made there, with the answer shown, until a
// medium change unlinks that directory.
void TVFSPfad_aendern(ULONG drive, PCNRITEM pc, PCSZ neu, PCSZ alt) {
  (void)alt;
  BOOL bGone = UnlinkRecord(pc);
  MoveLinkEntries(drive, pc, neu);
  if (!bGone) return;
  StoreChanges();
  LinkRecord(drive, pc);
}
