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

BOOL MountDirs(void) {
  BOOL made = FALSE;
  ULONG count = pLinkDirs->ArrCount;
  for (ULONG i = 0; i < count; i++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i));
    PCNRITEM r = l->pcnr;
    ULONG s = GetSerialNumber(r->ldrive);
    if (s == 0 || r->bCreated || s != r->serno) continue;
    if (!bStatus) break; // closing: no further tool run
    ULONG res = TVFSLinkDir(l->ulDrive, r->szTVFSDir, r->szLinkDir, r->szParam);
    r->ret = res;
    made = TRUE;
    if (res == 0) {
      r->bCreated = TRUE;
      strcpy(r->szActive, "*");
    }
  }
  return made;
}

// True when a registered link of the TVFS directory comes from the drive.
// The directory entry's own LinkDrive names only the drive of its first
// registration, so the decision is taken from the links themselves.
static BOOL HasLinkFrom(const TVFS_ITEM *t, ULONG drive, ULONG cLinks) {
  for (ULONG j = 0; j < cLinks; j++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j));
    if (l->ulDrive == t->ulDrive && strcmp(l->szTVFSDir, t->szTVFSDir) == 0 &&
        DriveIndex(l->szLinkDir[0]) == drive)
      return TRUE;
  }
  return FALSE;
}

// A renamed directory can leave two entries for one name: it is unlinked once.
static BOOL SeenBefore(ULONG i) {
  TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
  for (ULONG k = 0; k < i; k++) {
    TVFS_ITEM *u = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, k));
    if (u->ulDrive == t->ulDrive && strcmp(u->szTVFSDir, t->szTVFSDir) == 0) return TRUE;
  }
  return FALSE;
}

void UMountDirs(ULONG drive) {
  ULONG cDirs = pTVFSDirs->ArrCount;
  ULONG cLinks = pLinkDirs->ArrCount;
  for (ULONG i = 0; i < cDirs; i++) {
    TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
    if (!HasLinkFrom(t, drive, cLinks) || SeenBefore(i)) continue;
    if (!bStatus) break; // closing: no further tool run
    ULONG res = TVFSUnlinkDir(t->ulDrive, t->szTVFSDir);
    for (ULONG j = 0; j < cLinks; j++) {
      LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j));
      if (l->ulDrive != t->ulDrive || strcmp(l->szTVFSDir, t->szTVFSDir) != 0) continue;
      PCNRITEM r = l->pcnr;
      r->ret = res;
      r->bCreated = FALSE;
      strcpy(r->szActive, " ");
    }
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
