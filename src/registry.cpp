// The link registry: the TVFS directories that have links, with the drive
// whose medium change unlinks them, and one entry per registered link
// pointing at its record. Names are kept in lower case.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

static void LowerCase(PSZ psz) {
  for (; *psz; psz++)
    if (*psz >= 'A' && *psz <= 'Z') *psz = static_cast<CHAR>(*psz - 'A' + 'a');
}

static TVFS_ITEM *TVFSItem(ULONG i) { return reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i)); }
static LINK_ITEM *LinkItem(ULONG i) { return reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i)); }

// ---- the index of the directory entries ----------------------------------

typedef struct _DIRKEY {
  ULONG drive;
  PCSZ psz;
} DIRKEY;

static ULONG DirHash(ULONG drive, PCSZ psz) { return KeyHash(psz) ^ (drive * 0x9E3779B9u); }

static BOOL DirMatch(ULONG pos, const void *pKey) {
  const DIRKEY *k = static_cast<const DIRKEY *>(pKey);
  TVFS_ITEM *t = TVFSItem(pos);
  return t->ulDrive == k->drive && strcmp(t->szTVFSDir, k->psz) == 0;
}

void KillDirIndex(void) {
  IndexKill(&dixTVFSDirs.ix);
  memset(&dixTVFSDirs, 0, sizeof dixTVFSDirs);
}

// TRUE when the index answers for pTVFSDirs. A table it was not built for,
// or one whose count changed under it, is indexed anew; a table holding one
// name twice is not indexed (the first-match rules below need the walk).
static BOOL DirIndexReady(void) {
  DIRINDEX *d = &dixTVFSDirs;
  if (d->bBuilt && d->pArr == pTVFSDirs && d->cCount == pTVFSDirs->ArrCount) return d->bReady;
  KillDirIndex();
  d->bBuilt = TRUE;
  d->pArr = pTVFSDirs;
  d->cCount = pTVFSDirs->ArrCount;
  d->bReady = TRUE;
  for (ULONG i = 0; i < pTVFSDirs->ArrCount; i++) {
    TVFS_ITEM *t = TVFSItem(i);
    DIRKEY k = {t->ulDrive, t->szTVFSDir};
    ULONG h = DirHash(t->ulDrive, t->szTVFSDir);
    if (IndexFind(&d->ix, h, DirMatch, &k) >= 0 || !IndexAdd(&d->ix, h, i)) {
      IndexKill(&d->ix);
      d->bReady = FALSE;
      break;
    }
  }
  return d->bReady;
}

// The first entry of the name on the drive, or -1; the name in lower case.
static LONG FindTVFSDir(ULONG drive, PCSZ TVFSDir) {
  if (DirIndexReady()) {
    DIRKEY k = {drive, TVFSDir};
    return IndexFind(&dixTVFSDirs.ix, DirHash(drive, TVFSDir), DirMatch, &k);
  }
  for (ULONG i = 0; i < pTVFSDirs->ArrCount; i++) {
    TVFS_ITEM *t = TVFSItem(i);
    if (t->ulDrive == drive && strcmp(t->szTVFSDir, TVFSDir) == 0) return static_cast<LONG>(i);
  }
  return -1;
}

// ---- the operations -----------------------------------------------------------

void InsertTVFSDir(ULONG drive, PSZ TVFSDir, BOOL bRemovable, ULONG LinkDrive) {
  LowerCase(TVFSDir);
  LONG found = FindTVFSDir(drive, TVFSDir);
  if (found >= 0) {
    TVFS_ITEM *t = TVFSItem(static_cast<ULONG>(found));
    if (bRemovable) t->bRemovable = TRUE;
    // Every further link into the directory holds a share of the entry.
    t->ulCount++;
    return;
  }
  TVFS_ITEM item{};
  CopyText(item.szTVFSDir, sizeof item.szTVFSDir, TVFSDir);
  item.ulDrive = drive;
  item.bRemovable = bRemovable;
  item.ulCount = 1;
  item.LinkDrive = LinkDrive;
  BOOL bIndexed = DirIndexReady();
  if (!ArrayAdd(pTVFSDirs, &item) || !bIndexed) return;
  // The index follows the table, or (without memory for it) is built anew.
  if (IndexAdd(&dixTVFSDirs.ix, DirHash(drive, item.szTVFSDir), pTVFSDirs->ArrCount - 1))
    dixTVFSDirs.cCount = pTVFSDirs->ArrCount;
  else
    KillDirIndex();
}

void InsertLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PCNRITEM pcnrRec) {
  CHAR szWork[BUFSIZE];
  LINK_ITEM item{};
  CopyText(szWork, sizeof szWork, TVFSDir);
  LowerCase(szWork);
  CopyText(item.szTVFSDir, sizeof item.szTVFSDir, szWork);
  CopyText(szWork, sizeof szWork, LinkDir);
  LowerCase(szWork);
  CopyText(item.szLinkDir, sizeof item.szLinkDir, szWork);
  item.ulDrive = drive;
  item.pcnr = pcnrRec;
  ArrayAdd(pLinkDirs, &item);
}

void DeleteTVFSDir(ULONG drive, PSZ TVFSDir) {
  LowerCase(TVFSDir);
  if (DirIndexReady()) {
    // One entry at most has the name: the walk below would stop at it.
    LONG found = FindTVFSDir(drive, TVFSDir);
    if (found < 0) return;
    TVFS_ITEM *t = TVFSItem(static_cast<ULONG>(found));
    if (t->ulCount > 0) {
      t->ulCount--;
      return;
    }
    ArrayDel(pTVFSDirs, static_cast<ULONG>(found));
    IndexDel(&dixTVFSDirs.ix, DirHash(drive, TVFSDir), static_cast<ULONG>(found));
    dixTVFSDirs.cCount = pTVFSDirs->ArrCount;
    return;
  }
  for (ULONG i = 0; i < pTVFSDirs->ArrCount; i++) {
    TVFS_ITEM *t = TVFSItem(i);
    if (t->ulDrive != drive || strcmp(t->szTVFSDir, TVFSDir) != 0) continue;
    if (t->ulCount > 0) {
      t->ulCount--;
      continue;
    }
    ArrayDel(pTVFSDirs, i);
    return;
  }
}

void DeleteLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PCNRITEM pcnrRec) {
  (void)drive;
  (void)TVFSDir;
  LowerCase(LinkDir);
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++) {
    LINK_ITEM *l = LinkItem(i);
    if (l->pcnr == pcnrRec && strcmp(l->szLinkDir, LinkDir) == 0) {
      ArrayDel(pLinkDirs, i);
      return;
    }
  }
}

BOOL SearchTVFSDir(ULONG drive, PSZ TVFSDir) {
  LowerCase(TVFSDir);
  return FindTVFSDir(drive, TVFSDir) >= 0;
}

// Registers a record that has a TVFS directory: its directory for the page's
// drive, with the drive that holds its link directory, and the link itself.
void RegisterLink(ULONG drive, PCNRITEM pcnrRec) {
  ULONG index = DriveIndex(pcnrRec->szLinkDir[0]);
  InsertTVFSDir(drive, pcnrRec->szTVFSDir, IsRemovable(index), index);
  InsertLinkDir(drive, pcnrRec->szTVFSDir, pcnrRec->szLinkDir, pcnrRec);
}

// Before a record is freed, every link entry that points at it goes, each
// releasing its share of its TVFS directory entry, so that no entry is left
// pointing at freed memory.
void ReleaseLinkEntries(PCNRITEM pcnrRec) {
  for (ULONG i = 0; i < pLinkDirs->ArrCount;) {
    LINK_ITEM *l = LinkItem(i);
    if (l->pcnr != pcnrRec) {
      i++;
      continue;
    }
    CHAR szTVFSDir[sizeof l->szTVFSDir];
    ULONG ulDrive = l->ulDrive;
    strcpy(szTVFSDir, l->szTVFSDir);
    ArrayDel(pLinkDirs, i);
    DeleteTVFSDir(ulDrive, szTVFSDir);
  }
}

BOOL HasLinkEntry(PCNRITEM pcnrRec) {
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++)
    if (LinkItem(i)->pcnr == pcnrRec) return TRUE;
  return FALSE;
}

// A link moved to another TVFS directory: its entries take the new name,
// and each entry's share goes from the old directory entry to the new one,
// so that the other links of the old directory keep theirs.
void MoveLinkEntries(ULONG drive, PCNRITEM pcnrRec, PCSZ neu) {
  ULONG index = DriveIndex(pcnrRec->szLinkDir[0]);
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++) {
    LINK_ITEM *l = LinkItem(i);
    if (l->pcnr != pcnrRec) continue;
    CHAR szOld[sizeof l->szTVFSDir], szNew[sizeof l->szTVFSDir];
    strcpy(szOld, l->szTVFSDir);
    DeleteTVFSDir(l->ulDrive, szOld);
    CopyText(szNew, sizeof szNew, neu);
    InsertTVFSDir(drive, szNew, IsRemovable(index), index);
    strcpy(l->szTVFSDir, szNew);
    l->ulDrive = drive;
  }
}

// One component of a TVFS path: its start and length.
typedef struct _PATHPART {
  PCSZ psz;
  ULONG cch;
} PATHPART;

// The components of a path as the tools resolve it: backslashes and slashes
// part them, empty ones and "." go, ".." takes the one before away (never
// above the root). At most cMax components; the count, or -1 beyond that.
static LONG PathParts(PCSZ psz, PATHPART *parts, ULONG cMax) {
  ULONG n = 0;
  while (*psz) {
    while (*psz == '\\' || *psz == '/') psz++;
    if (!*psz) break;
    PCSZ start = psz;
    while (*psz && *psz != '\\' && *psz != '/') psz++;
    ULONG cch = static_cast<ULONG>(psz - start);
    if (cch == 1 && start[0] == '.') continue;
    if (cch == 2 && start[0] == '.' && start[1] == '.') {
      if (n > 0) n--;
      continue;
    }
    if (n == cMax) return -1;
    parts[n].psz = start;
    parts[n].cch = cch;
    n++;
  }
  return static_cast<LONG>(n);
}

static CHAR LowerChar(CHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<CHAR>(c - 'A' + 'a') : c; }

// Two texts name the same TVFS directory: the same components, letters A to
// Z taken without case. "\cd", "cd", "\CD\" and "\x\..\cd" are one.
BOOL SameTVFSDir(PCSZ pszA, PCSZ pszB) {
  PATHPART pa[130], pb[130];
  LONG na = PathParts(pszA, pa, 130), nb = PathParts(pszB, pb, 130);
  if (na < 0 || nb < 0) return strcmp(pszA, pszB) == 0;
  if (na != nb) return FALSE;
  for (LONG i = 0; i < na; i++) {
    if (pa[i].cch != pb[i].cch) return FALSE;
    for (ULONG k = 0; k < pa[i].cch; k++)
      if (LowerChar(pa[i].psz[k]) != LowerChar(pb[i].psz[k])) return FALSE;
  }
  return TRUE;
}

void TVFSDirKey(ULONG drive, PCSZ pszDir, PSZ pszKey, size_t cb) {
  PATHPART parts[130];
  LONG n = PathParts(pszDir, parts, 130);
  int cch = snprintf(pszKey, cb, "%lu:", static_cast<unsigned long>(drive));
  size_t at = cch > 0 ? static_cast<size_t>(cch) : 0;
  // A path of too many components is compared as it is written: its key
  // is the text itself, behind a mark no component key starts with.
  if (n < 0) {
    snprintf(pszKey + at, cb - at, "\x01%s", pszDir);
    return;
  }
  for (LONG i = 0; i < n && at + parts[i].cch + 2 <= cb; i++) {
    pszKey[at++] = '\\';
    for (ULONG k = 0; k < parts[i].cch; k++) pszKey[at++] = LowerChar(parts[i].psz[k]);
  }
  pszKey[at < cb ? at : cb - 1] = 0;
}
