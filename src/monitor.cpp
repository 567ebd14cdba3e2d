// The media-change monitor: the drive-test thread ticks at its start and
// then at every post of hsem, unlinks the TVFS directories holding a link
// from a drive whose medium changed, links what is present and has the
// pages repainted.
#include <cstdlib>
#include <cstring>

#include "zarvel.h"

// The first tick after start takes every drive as changed: what an earlier
// run left linked (a run that was killed never unlinked it) may come from a
// medium that is gone or is another one now, so every TVFS directory with
// a link from any drive is unlinked, and what is present is linked again.
static void UMountAllDrives(TICKSERNO *pts) {
  for (ULONG d = FIRST_DRIVE; d < DRIVES; d++) drv2pg[d].serno = TickSerialNumber(pts, d);
  UMountDirs(ALL_DRIVES);
}

// One tick under hmtx; TRUE when it found a drive changed. The first tick
// of the thread unlinks as for a change of every drive and always
// repaints. Each drive is read once: a medium that comes or goes while the
// tick runs is left to the next tick, which sees it as a change, instead
// of being linked on a reading the change test never saw.
BOOL MonitorTick(BOOL bTestMedia) {
  DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
  TICKSERNO ts{};
  LONG d = bTestMedia ? TickMediaChanged(&ts) : -1;
  if (d >= 0) UMountDirs(static_cast<ULONG>(d));
  if (!bTestMedia) UMountAllDrives(&ts);
  BOOL made = TickMountDirs(&ts);
  if (d >= 0 || made || !bTestMedia) UpdateContainers();
  DosReleaseMutexSem(hmtx);
  if (hwndSetup) WinPostMsg(hwndSetup, WM_SETUPREFRESH, MPVOID, MPVOID);
  return d >= 0;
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
    // A tick works off one changed drive; another one that changed with
    // it gets its tick at once, not at the next interval (a stick pulled
    // meanwhile could come back elsewhere unseen).
    while (MonitorTick(TRUE) && bStatus) {
    }
  }
  WinDestroyMsgQueue(hmqThread);
  WinTerminate(habThread);
}

// A record whose TVFS directory cell was emptied keeps its entry while its
// made link is there; it has nowhere to be linked into.
BOOL MountDirs(void) {
  TICKSERNO ts{};
  return TickMountDirs(&ts);
}

BOOL TickMountDirs(TICKSERNO *pts) {
  BOOL made = FALSE;
  ULONG count = pLinkDirs->ArrCount;
  for (ULONG i = 0; i < count; i++) {
    LINK_ITEM *l = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i));
    PCNRITEM r = l->pcnr;
    if (r->bCreated || !r->szTVFSDir[0]) continue;
    ULONG s = TickSerialNumber(pts, r->ldrive);
    if (s == 0 || s != r->serno) continue;
    if (!bStatus) break; // closing: no further tool run
    LinkRecord(l->ulDrive, r);
    made = TRUE;
  }
  return made;
}

// True when the link comes from the drive; every link comes from
// ALL_DRIVES.
static BOOL FromDrive(const LINK_ITEM *l, ULONG drive) {
  return drive == ALL_DRIVES || DriveIndex(l->szLinkDir[0]) == drive;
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
    if (LinkIn(l, ulDrive, pszDir) && FromDrive(l, drive)) return TRUE;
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

// The same pass by plain walks, when there is no memory for the groups.
static void UMountDirsWalk(ULONG drive) {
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
    if (!r->bCreated || !FromDrive(l, drive)) continue;
    if (!bStatus) return;
    strcpy(szDir, r->szMadeDir);
    ULONG res = TVFSUnlinkAll(l->ulDrive, szDir);
    UnmarkDir(l->ulDrive, szDir, res, cLinks);
  }
}

// ---- the directories of one unlink pass ---------------------------------------

#define NO_GROUP 0xFFFFFFFFUL

// Every TVFS directory that an entry names or a made link lies in is a
// group: one per drive and directory as SameTVFSDir tells them apart. Each
// group lists the link entries registered under it or made in it, so that
// every question about a directory walks only its own links.
typedef struct _DIRGROUPS {
  ULONG cGroups;
  KEYINDEX ix;       // group number by key
  PCHAR pchKeys;     // the keys, one after another
  ULONG cbKeys, cbKeysMax;
  PULONG aulKeyOff;  // per group: where its key starts in pchKeys
  ULONG cKeysMax;
  PULONG aulDir;     // per directory entry: its group
  PULONG aulReg;     // per link entry: the group it is registered under
  PULONG aulMade;    // per link entry made at the start: the group it lies in
  PULONG aulFirst;   // per group: its first member in aulMember; one more at the end
  PULONG aulMember;  // link entries, group after group
  PBYTE abSeen;      // per group: unlinked, or passed over, once already
  BOOL bNoMem;
} DIRGROUPS;

typedef struct _GROUPKEY {
  const DIRGROUPS *g;
  PCSZ pszKey;
} GROUPKEY;

static BOOL KeyMatch(ULONG pos, const void *pKey) {
  const GROUPKEY *k = static_cast<const GROUPKEY *>(pKey);
  return strcmp(k->g->pchKeys + k->g->aulKeyOff[pos], k->pszKey) == 0;
}

static void *Grow(void *p, ULONG *pcMax, ULONG cNeed, size_t cbItem, BOOL *pbNoMem) {
  if (cNeed <= *pcMax) return p;
  ULONG cNew = *pcMax ? *pcMax : 64;
  while (cNew < cNeed) cNew *= 2;
  void *q = realloc(p, size_t(cNew) * cbItem);
  if (!q) {
    *pbNoMem = TRUE;
    return p;
  }
  *pcMax = cNew;
  return q;
}

// The group of a directory of a drive, made when it is new.
static ULONG GroupOf(DIRGROUPS *g, ULONG ulDrive, PCSZ pszDir) {
  CHAR szKey[BUFSIZE];
  TVFSDirKey(ulDrive, pszDir, szKey, sizeof szKey);
  ULONG h = KeyHash(szKey);
  GROUPKEY key = {g, szKey};
  LONG found = IndexFind(&g->ix, h, KeyMatch, &key);
  if (found >= 0) return static_cast<ULONG>(found);
  ULONG cb = static_cast<ULONG>(strlen(szKey)) + 1;
  g->pchKeys = static_cast<PCHAR>(Grow(g->pchKeys, &g->cbKeysMax, g->cbKeys + cb, 1, &g->bNoMem));
  g->aulKeyOff = static_cast<PULONG>(Grow(g->aulKeyOff, &g->cKeysMax, g->cGroups + 1, sizeof(ULONG), &g->bNoMem));
  if (g->bNoMem || !IndexAdd(&g->ix, h, g->cGroups)) {
    g->bNoMem = TRUE;
    return NO_GROUP;
  }
  memcpy(g->pchKeys + g->cbKeys, szKey, cb);
  g->aulKeyOff[g->cGroups] = g->cbKeys;
  g->cbKeys += cb;
  return g->cGroups++;
}

static void FreeGroups(DIRGROUPS *g) {
  IndexKill(&g->ix);
  free(g->pchKeys);
  free(g->aulKeyOff);
  free(g->aulDir);
  free(g->aulReg);
  free(g->aulMade);
  free(g->aulFirst);
  free(g->aulMember);
  free(g->abSeen);
}

static LINK_ITEM *LinkEntry(ULONG j) { return reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j)); }

// The groups of the tables as they stand; FALSE without memory for them.
static BOOL BuildGroups(DIRGROUPS *g, ULONG cDirs, ULONG cLinks) {
  memset(g, 0, sizeof *g);
  g->aulDir = static_cast<PULONG>(malloc((cDirs + 1) * sizeof(ULONG)));
  g->aulReg = static_cast<PULONG>(malloc((cLinks + 1) * sizeof(ULONG)));
  g->aulMade = static_cast<PULONG>(malloc((cLinks + 1) * sizeof(ULONG)));
  if (!g->aulDir || !g->aulReg || !g->aulMade) return FALSE;
  for (ULONG i = 0; i < cDirs && !g->bNoMem; i++) {
    TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
    g->aulDir[i] = GroupOf(g, t->ulDrive, t->szTVFSDir);
  }
  for (ULONG j = 0; j < cLinks && !g->bNoMem; j++) {
    LINK_ITEM *l = LinkEntry(j);
    g->aulReg[j] = GroupOf(g, l->ulDrive, l->szTVFSDir);
    g->aulMade[j] = l->pcnr->bCreated ? GroupOf(g, l->ulDrive, l->pcnr->szMadeDir) : NO_GROUP;
  }
  if (g->bNoMem) return FALSE;
  g->aulFirst = static_cast<PULONG>(calloc(g->cGroups + 1, sizeof(ULONG)));
  g->aulMember = static_cast<PULONG>(malloc((2 * size_t(cLinks) + 1) * sizeof(ULONG)));
  g->abSeen = static_cast<PBYTE>(calloc(g->cGroups + 1, 1));
  if (!g->aulFirst || !g->aulMember || !g->abSeen) return FALSE;
  // Counted, summed, then filled from the back: each group's members stay
  // in table order.
  for (ULONG j = 0; j < cLinks; j++) {
    g->aulFirst[g->aulReg[j]]++;
    if (g->aulMade[j] != NO_GROUP && g->aulMade[j] != g->aulReg[j]) g->aulFirst[g->aulMade[j]]++;
  }
  ULONG sum = 0;
  for (ULONG k = 0; k <= g->cGroups; k++) {
    sum += k < g->cGroups ? g->aulFirst[k] : 0;
    g->aulFirst[k] = sum;
  }
  for (ULONG j = cLinks; j-- > 0;) {
    g->aulMember[--g->aulFirst[g->aulReg[j]]] = j;
    if (g->aulMade[j] != NO_GROUP && g->aulMade[j] != g->aulReg[j]) g->aulMember[--g->aulFirst[g->aulMade[j]]] = j;
  }
  return TRUE;
}

// As LinkIn and HasLinkFrom: a link of the group comes from the drive,
// registered under the directory or made in it.
static BOOL GroupHasLinkFrom(const DIRGROUPS *g, ULONG grp, ULONG drive) {
  for (ULONG m = g->aulFirst[grp]; m < g->aulFirst[grp + 1]; m++) {
    ULONG j = g->aulMember[m];
    LINK_ITEM *l = LinkEntry(j);
    BOOL bIn = g->aulReg[j] == grp || (l->pcnr->bCreated && g->aulMade[j] == grp);
    if (bIn && FromDrive(l, drive)) return TRUE;
  }
  return FALSE;
}

// As UnmarkDir for the group's directory. A record leaves the made state
// only here, so the answer does not depend on the order of its entries.
static void GroupUnmark(const DIRGROUPS *g, ULONG grp, ULONG res) {
  for (ULONG m = g->aulFirst[grp]; m < g->aulFirst[grp + 1]; m++) {
    ULONG j = g->aulMember[m];
    PCNRITEM r = LinkEntry(j)->pcnr;
    if (r->bCreated) {
      if (g->aulMade[j] == grp) MarkUnmade(r, res);
    } else if (g->aulReg[j] == grp) {
      r->ret = res;
    }
  }
}

// The pass of UMountDirsWalk, each look-up in the groups instead of a walk:
// the same tool runs in the same order, the same records changed.
void UMountDirs(ULONG drive) {
  ULONG cDirs = pTVFSDirs->ArrCount;
  ULONG cLinks = pLinkDirs->ArrCount;
  DIRGROUPS g;
  if (!BuildGroups(&g, cDirs, cLinks)) {
    FreeGroups(&g);
    UMountDirsWalk(drive);
    return;
  }
  CHAR szDir[sizeof(TVFS_ITEM::szTVFSDir)];
  for (ULONG i = 0; i < cDirs; i++) {
    TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
    ULONG grp = g.aulDir[i];
    if (g.abSeen[grp]) continue;
    g.abSeen[grp] = TRUE;
    if (!GroupHasLinkFrom(&g, grp, drive)) continue;
    if (!bStatus) break; // closing: no further tool run
    strcpy(szDir, t->szTVFSDir);
    ULONG res = TVFSUnlinkDir(t->ulDrive, szDir);
    GroupUnmark(&g, grp, res);
  }
  for (ULONG j = 0; j < cLinks && bStatus; j++) {
    LINK_ITEM *l = LinkEntry(j);
    PCNRITEM r = l->pcnr;
    if (!r->bCreated || !FromDrive(l, drive)) continue;
    strcpy(szDir, r->szMadeDir);
    ULONG res = TVFSUnlinkAll(l->ulDrive, szDir);
    GroupUnmark(&g, g.aulMade[j], res);
  }
  FreeGroups(&g);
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
