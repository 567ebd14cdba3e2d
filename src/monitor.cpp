// The media-change monitor: the drive-test thread ticks at its start and
// then at every post of hsem, unlinks the TVFS directories holding a link
// from a drive whose medium changed, links what is present and has the
// pages repainted.
#include <cstring>

#include "zarvel.h"

// One tick under hmtx. The first tick of the thread tests no medium and
// always repaints.
void MonitorTick(BOOL bTestMedia) {
  DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  LONG d = bTestMedia ? MediaChanged() : -1;
  if (d >= 0) UMountDirs(static_cast<ULONG>(d));
  BOOL made = MountDirs();
  if (d >= 0 || made || !bTestMedia) UpdateContainers();
  DosReleaseMutexSem(hmtx);
}

void DriveTestThread(ULONG threadno) {
  (void)threadno;
  HAB habThread = WinInitialize(0);
  HMQ hmqThread = WinCreateMsgQueue(habThread, 0);
  DosError(FERR_DISABLEHARDERR);

  MonitorTick(FALSE);
  while (bStatus) {
    ULONG ulPosts;
    DosWaitEventSem(hsem, SEM_INDEFINITE_WAIT);
    DosResetEventSem(hsem, &ulPosts);
    // The close clears bStatus and posts hsem: no tick starts after that.
    if (!bStatus) break;
    MonitorTick(TRUE);
  }
  WinDestroyMsgQueue(hmqThread);
  WinTerminate(habThread);
}

// A record whose TVFS directory cell was emptied keeps its entry while its
// made link is there; it has nowhere to be linked into.
BOOL MountDirs(void) {
  BOOL made = FALSE;
  ULONG count = pLinkDirs->ArrCount;
  for (ULONG i = 0; i < count; i++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i));
    PCNRITEM r = l->pcnr;
    if (r->bCreated || !r->szTVFSDir[0]) continue;
    ULONG s = GetSerialNumber(r->ldrive);
    if (s == 0 || s != r->serno) continue;
    if (!bStatus) break; // closing: no further tool run
    LinkRecord(l->ulDrive, r);
    made = TRUE;
  }
  return made;
}

// True when the entry's record is registered under the TVFS directory of
// the drive, or has its made link there.
static BOOL LinkIn(const LINK_ITEM *l, ULONG ulDrive, PCSZ pszDir) {
  if (l->ulDrive != ulDrive) return FALSE;
  return SameTVFSDir(l->szTVFSDir, pszDir) || (l->pcnr->bCreated && SameTVFSDir(l->pcnr->szMadeDir, pszDir));
}

// True when a link of the TVFS directory comes from the drive. The
// directory entry's own LinkDrive names only the drive of its first
// registration, so the decision is taken from the links themselves.
static BOOL HasLinkFrom(ULONG ulDrive, PCSZ pszDir, ULONG drive, ULONG cLinks) {
  for (ULONG j = 0; j < cLinks; j++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j));
    if (LinkIn(l, ulDrive, pszDir) && DriveIndex(l->szLinkDir[0]) == drive) return TRUE;
  }
  return FALSE;
}

// A renamed directory can leave two entries for one directory: it is
// unlinked once.
static BOOL SeenBefore(ULONG i) {
  TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
  for (ULONG k = 0; k < i; k++) {
    TVFS_ITEM *u = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, k));
    if (u->ulDrive == t->ulDrive && SameTVFSDir(u->szTVFSDir, t->szTVFSDir)) return TRUE;
  }
  return FALSE;
}

// After a TVFS directory was unlinked: the links made there are not made
// any more, and every link of the directory shows the answer. A link made
// in another directory (its move could not unlink it) stays made.
static void UnmarkDir(ULONG ulDrive, PCSZ pszDir, ULONG res, ULONG cLinks) {
  for (ULONG j = 0; j < cLinks; j++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j));
    PCNRITEM r = l->pcnr;
    if (l->ulDrive != ulDrive) continue;
    if (r->bCreated) {
      if (SameTVFSDir(r->szMadeDir, pszDir)) MarkUnmade(r, res);
    } else if (SameTVFSDir(l->szTVFSDir, pszDir)) {
      r->ret = res;
    }
  }
}

void UMountDirs(ULONG drive) {
  ULONG cDirs = pTVFSDirs->ArrCount;
  ULONG cLinks = pLinkDirs->ArrCount;
  CHAR szDir[sizeof(TVFS_ITEM::szTVFSDir)];
  for (ULONG i = 0; i < cDirs; i++) {
    TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
    if (SeenBefore(i) || !HasLinkFrom(t->ulDrive, t->szTVFSDir, drive, cLinks)) continue;
    if (!bStatus) return; // closing: no further tool run
    strcpy(szDir, t->szTVFSDir);
    ULONG res = TVFSUnlinkDir(t->ulDrive, szDir);
    UnmarkDir(t->ulDrive, t->szTVFSDir, res, cLinks);
  }
  // Links from the drive still made lie in directories no entry names:
  // each such directory is unlinked by the name it was made with.
  for (ULONG j = 0; j < cLinks; j++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j));
    PCNRITEM r = l->pcnr;
    if (!r->bCreated || DriveIndex(l->szLinkDir[0]) != drive) continue;
    if (!bStatus) return;
    strcpy(szDir, r->szMadeDir);
    ULONG res = TVFSUnlinkAll(l->ulDrive, szDir);
    UnmarkDir(l->ulDrive, szDir, res, cLinks);
  }
}

// Also runs on the main thread, which must keep serving the repaint sends
// of a tick while it waits for hmtx: hence WinRequestMutexSem.
void UpdateContainers(void) {
  WinRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  for (ULONG i = 0; pNotebook && i < pNotebook->ArrCount; i++) {
    NBPAGE *page = reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, i));
    WinSendMsg(WinWindowFromID(page->hwnd, 102), CM_INVALIDATEDETAILFIELDINFO, MPVOID, MPVOID);
  }
  DosReleaseMutexSem(hmtx);
}
