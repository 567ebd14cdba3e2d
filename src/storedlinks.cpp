// Stored links and the drive pages: a stored link goes onto the page of its
// TVFS drive, or aside, unchanged, when it has none or is not sound; the
// links of a page that goes away are kept aside and come back with it.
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
  PCSZ t = item->szTVFSDir;
  if (!PathCharsValid(t)) return FALSE;  // without a backslash it is taken from the root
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

static PCNRITEM InsertStoredLink(HWND hwndPage, INI_ITEM *item) {
  PCNRITEM r = InsertRecord(hwndPage, item->szLinkDir, item->szTVFSDir, item->szMediaName,
                            item->szParam, item->drive, item->serno);
  if (r) r->tlp = item->tlp;
  return r;
}

void PlaceStoredLink(INI_ITEM *item) {
  if (StoredLinkIsSound(item)) {
    LONG nr = drv2pg[item->drive - 'A'].nr;
    if (nr >= 0 && static_cast<ULONG>(nr) < pNotebook->ArrCount) {
      NBPAGE *page = reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, static_cast<ULONG>(nr)));
      if (InsertStoredLink(page->hwnd, item)) return;
    }
  }
  ArrayAdd(pIniAside, item);
}

void SetAsidePageLinks(HWND hwndPage) {
  HWND hwndCnr = WinWindowFromID(hwndPage, 102);
  MRESULT mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
  while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1)) {
    PCNRITEM r = static_cast<PCNRITEM>(mr);
    INI_ITEM item;
    ReleaseLinkEntries(r);
    ItemFromRecord(&item, r);
    ArrayAdd(pIniAside, &item);
    mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
  }
}

void BringBackLinks(HWND hwndPage, ULONG drive) {
  for (ULONG j = 0; j < pIniAside->ArrCount;) {
    INI_ITEM *item = reinterpret_cast<INI_ITEM *>(ArrayGet(pIniAside, j));
    if (item->drive != drive || !StoredLinkIsSound(item)) {
      j++;
      continue;
    }
    INI_ITEM copy = *item;
    if (!InsertStoredLink(hwndPage, &copy)) {
      j++;
      continue;
    }
    ArrayDel(pIniAside, j);
  }
}
