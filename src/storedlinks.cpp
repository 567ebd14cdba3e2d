// Stored links and the drive pages: a stored link goes onto the page of its
// TVFS drive, or aside when it has none or is not sound (then unchanged,
// byte for byte); the links of a page that goes away are kept aside and
// come back with it.
#include <cstring>

#include "zarvel.h"

static BOOL Terminated(const CHAR *field, size_t cb) { return memchr(field, 0, cb) != nullptr; }

// No character that could change what a path means to the tools.
static BOOL PathCharsValid(PCSZ psz) {
  for (; *psz; psz++) {
    UCHAR c = static_cast<UCHAR>(*psz);
    if (c < 0x20 || strchr("\"|<>*?:/", c)) return FALSE;
  }
  return TRUE;
}

BOOL StoredLinkIsSound(const INI_ITEM *item) {
  if (item->drive < 'C' || item->drive > 'Z') return FALSE;
  if (!Terminated(item->szTVFSDir, sizeof item->szTVFSDir) ||
      !Terminated(item->szLinkDir, sizeof item->szLinkDir) ||
      !Terminated(item->szMediaName, sizeof item->szMediaName) ||
      !Terminated(item->szParam, sizeof item->szParam))
    return FALSE;
  PCSZ l = item->szLinkDir;
  if (DriveIndex(l[0]) >= DRIVES || l[1] != ':' || l[2] != '\\' || !PathCharsValid(l + 2))
    return FALSE;
  // A TVFS directory without a leading backslash names the same directory
  // from the root: it is as sound as one with it.
  if (!PathCharsValid(item->szTVFSDir)) return FALSE;
  return TRUE;
}

void ItemFromRecord(INI_ITEM *item, const CNRITEM *r) {
  memset(item, 0, sizeof *item);
  strcpy(item->szTVFSDir, r->szTVFSDir);
  strcpy(item->szLinkDir, r->szLinkDir);
  strcpy(item->szMediaName, r->szMediaName);
  strcpy(item->szParam, r->szParam);
  item->drive = r->drive;
  item->serno = r->serno;
  item->tlp = r->tlp;
}

void StoredFromRecord(STORED_LINK *link, const CNRITEM *r) {
  if (r->ulKeptCp) {
    link->item = r->iniKept;
    link->ulCodepage = r->ulKeptCp;
    return;
  }
  ItemFromRecord(&link->item, r);
  link->ulCodepage = ProcessCp();
}

static PCNRITEM InsertStoredLink(HWND hwndPage, const STORED_LINK *link) {
  if (link->ulCodepage != ProcessCp()) return InsertKeptRecord(hwndPage, link);
  const INI_ITEM *item = &link->item;
  PCNRITEM r = InsertRecord(hwndPage, item->szLinkDir, item->szTVFSDir, item->szMediaName,
                            item->szParam, item->drive, item->serno);
  if (r) r->tlp = item->tlp;
  return r;
}

// A sound link goes over to the process's code page when its names allow
// (aside too, ready for its page); a damaged one stays as it is stored.
void PlaceStoredLink(const INI_ITEM *item, ULONG ulCodepage) {
  STORED_LINK link = {*item, ulCodepage};
  if (StoredLinkIsSound(item)) {
    ConvertStoredLink(&link);
    LONG nr = drv2pg[item->drive - 'A'].nr;
    if (nr >= 0 && static_cast<ULONG>(nr) < pNotebook->ArrCount) {
      NBPAGE *page = reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, static_cast<ULONG>(nr)));
      if (InsertStoredLink(page->hwnd, &link)) return;
    }
  }
  ArrayAdd(pIniAside, &link);
}

void SetAsidePageLinks(HWND hwndPage) {
  HWND hwndCnr = WinWindowFromID(hwndPage, 102);
  MRESULT mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
  while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1)) {
    PCNRITEM r = static_cast<PCNRITEM>(mr);
    STORED_LINK link;
    ReleaseLinkEntries(r);
    StoredFromRecord(&link, r);
    ArrayAdd(pIniAside, &link);
    mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
  }
}

void BringBackLinks(HWND hwndPage, ULONG drive) {
  for (ULONG j = 0; j < pIniAside->ArrCount;) {
    STORED_LINK *link = reinterpret_cast<STORED_LINK *>(ArrayGet(pIniAside, j));
    if (link->item.drive != drive || !StoredLinkIsSound(&link->item)) {
      j++;
      continue;
    }
    STORED_LINK copy = *link;
    if (!InsertStoredLink(hwndPage, &copy)) {
      j++;
      continue;
    }
    ArrayDel(pIniAside, j);
  }
}
