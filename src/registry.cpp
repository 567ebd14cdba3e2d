// The link registry: the TVFS directories that have links, with the drive
// whose medium change unlinks them, and one entry per registered link
// pointing at its record. Names are kept in lower case.
#include <cstring>

#include "zarvel.h"

static void LowerCase(PSZ psz) {
  for (; *psz; psz++)
    if (*psz >= 'A' && *psz <= 'Z') *psz = static_cast<CHAR>(*psz - 'A' + 'a');
}

static TVFS_ITEM *TVFSItem(ULONG i) { return reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i)); }
static LINK_ITEM *LinkItem(ULONG i) { return reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i)); }

void InsertTVFSDir(ULONG drive, PSZ TVFSDir, BOOL bRemovable, ULONG LinkDrive) {
  LowerCase(TVFSDir);
  for (ULONG i = 0; i < pTVFSDirs->ArrCount; i++) {
    TVFS_ITEM *t = TVFSItem(i);
    if (t->ulDrive == drive && strcmp(t->szTVFSDir, TVFSDir) == 0) {
      if (bRemovable) t->bRemovable = TRUE;
      // Every further link into the directory holds a share of the entry.
      t->ulCount++;
      return;
    }
  }
  TVFS_ITEM item{};
  CopyText(item.szTVFSDir, sizeof item.szTVFSDir, TVFSDir);
  item.ulDrive = drive;
  item.bRemovable = bRemovable;
  item.ulCount = 1;
  item.LinkDrive = LinkDrive;
  ArrayAdd(pTVFSDirs, &item);
}

void InsertLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PCNRITEM pcnr) {
  CHAR szWork[BUFSIZE];
  LINK_ITEM item{};
  CopyText(szWork, sizeof szWork, TVFSDir);
  LowerCase(szWork);
  CopyText(item.szTVFSDir, sizeof item.szTVFSDir, szWork);
  CopyText(szWork, sizeof szWork, LinkDir);
  LowerCase(szWork);
  CopyText(item.szLinkDir, sizeof item.szLinkDir, szWork);
  item.ulDrive = drive;
  item.pcnr = pcnr;
  ArrayAdd(pLinkDirs, &item);
}

void DeleteTVFSDir(ULONG drive, PSZ TVFSDir) {
  LowerCase(TVFSDir);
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

void DeleteLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PCNRITEM pcnr) {
  (void)drive;
  (void)TVFSDir;
  LowerCase(LinkDir);
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++) {
    LINK_ITEM *l = LinkItem(i);
    if (l->pcnr == pcnr && strcmp(l->szLinkDir, LinkDir) == 0) {
      ArrayDel(pLinkDirs, i);
      return;
    }
  }
}

BOOL SearchTVFSDir(ULONG drive, PSZ TVFSDir) {
  LowerCase(TVFSDir);
  for (ULONG i = 0; i < pTVFSDirs->ArrCount; i++) {
    TVFS_ITEM *t = TVFSItem(i);
    if (t->ulDrive == drive && strcmp(t->szTVFSDir, TVFSDir) == 0) return TRUE;
  }
  return FALSE;
}

// Registers a record that has a TVFS directory: its directory for the page's
// drive, with the drive that holds its link directory, and the link itself.
void RegisterLink(ULONG drive, PCNRITEM pcnr) {
  ULONG index = DriveIndex(pcnr->szLinkDir[0]);
  InsertTVFSDir(drive, pcnr->szTVFSDir, IsRemovable(index), index);
  InsertLinkDir(drive, pcnr->szTVFSDir, pcnr->szLinkDir, pcnr);
}

// Before a record is freed, every link entry that points at it goes, each
// releasing its share of its TVFS directory entry, so that no entry is left
// pointing at freed memory.
void ReleaseLinkEntries(PCNRITEM pcnr) {
  for (ULONG i = 0; i < pLinkDirs->ArrCount;) {
    LINK_ITEM *l = LinkItem(i);
    if (l->pcnr != pcnr) {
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
