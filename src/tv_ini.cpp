// TV_INI: the private profile ZARVEL.INI: the drive settings and the links
// of the drive pages, read at start-up, written within about a second of
// every change to them, and at close.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zarvel.h"

#define INI_NAME "ZARVEL.INI"
#define APP_DRIVES "TVFS-Drives"
#define APP_DIRS "TVFS-Dirs"
#define APP_CODEPAGE "TVFS-Codepage"

// The names of the stored links are in the profile's code page, which
// "cp" of APP_CODEPAGE names; a profile without it is in 850 (every profile
// written before it: a program of that time passes over the application).
// A write stores the links in the process's code page and names that code
// page in "cp", except the links the run could not take over into it: a
// name the process's code page cannot hold (a 1208 name with letters 850
// lacks), a name that would no longer fit its field (an 850 character
// beyond ASCII takes two or three bytes in UTF-8), a damaged record. Such a
// link stays byte for byte as it was read, and APP_CODEPAGE holds its code
// page under the link's own key. So every record says which code page its
// bytes are in, whatever sequence of runs in 850 and in 1208 wrote it: a
// run takes each link over from that code page when it can and keeps it as
// it is when it cannot, and a link that comes to a run of its own code page
// again is read as it was first written. The marks are written afresh with the links at
// every write, so that none outlives the numbering it was made for.

// A value is read only when it has exactly the expected size; anything else
// counts as missing and leaves the destination as it was.
static BOOL QueryExact(HINI hini, PCSZ app, PCSZ key, PVOID pv, ULONG cb) {
  ULONG cbStored = 0;
  if (!PrfQueryProfileSize(hini, app, key, &cbStored) || cbStored != cb) return FALSE;
  BYTE buffer[sizeof(INI_ITEM)];
  ULONG cbRead = cb;
  if (cb > sizeof buffer || !PrfQueryProfileData(hini, app, key, buffer, &cbRead) || cbRead != cb)
    return FALSE;
  memcpy(pv, buffer, cb);
  return TRUE;
}

void ReadDrives(void) {
  HINI hini = PrfOpenProfile(hab, INI_NAME);
  if (hini == NULLHANDLE) return;
  ULONG ulMax = 0;
  if (QueryExact(hini, APP_DRIVES, "max", &ulMax, sizeof ulMax) && ulMax > 0) {
    if (ulMax > DRIVES) ulMax = DRIVES;
    for (ULONG n = 0; n < ulMax; n++) {
      CHAR szKey[12];
      snprintf(szKey, sizeof szKey, "%u", n);
      QueryExact(hini, APP_DRIVES, szKey, &tvfsDrive[n].td, sizeof(TDRIVE));
    }
  }
  PrfCloseProfile(hini);
}

// A key that is a number as WriteData writes it: decimal digits, no
// leading zero, within 32 bits.
static BOOL KeyNumber(PCSZ pszKey, PULONG pulNumber) {
  unsigned long long ull = 0;
  if (!*pszKey || (pszKey[0] == '0' && pszKey[1])) return FALSE;
  for (PCSZ p = pszKey; *p; p++) {
    if (*p < '0' || *p > '9') return FALSE;
    ull = ull * 10 + static_cast<unsigned>(*p - '0');
    if (ull > 0xFFFFFFFFull) return FALSE;
  }
  *pulNumber = static_cast<ULONG>(ull);
  return TRUE;
}

static int CompareKeys(const void *pv1, const void *pv2) {
  ULONG ul1 = *static_cast<const ULONG *>(pv1), ul2 = *static_cast<const ULONG *>(pv2);
  return ul1 < ul2 ? -1 : ul1 > ul2;
}

// The numbers of the stored links below ulMax, ascending: only the keys the
// profile holds, so that a damaged "max" (up to 0xFFFFFFFF) costs no more
// than the profile's own size.
static _Array *StoredLinkKeys(HINI hini, ULONG ulMax) {
  _Array *pKeys = ArrayStart(sizeof(ULONG));
  ULONG cb = 0;
  if (!pKeys || !PrfQueryProfileSize(hini, APP_DIRS, nullptr, &cb) || cb == 0) return pKeys;
  PCHAR pchList = static_cast<PCHAR>(malloc(cb));
  if (pchList && PrfQueryProfileData(hini, APP_DIRS, nullptr, pchList, &cb)) {
    for (ULONG off = 0; off < cb && pchList[off];) {
      size_t cch = strnlen(pchList + off, cb - off);
      if (off + cch >= cb) break; // a name without terminator
      ULONG n;
      if (KeyNumber(pchList + off, &n) && n < ulMax) ArrayAdd(pKeys, &n);
      off += static_cast<ULONG>(cch) + 1;
    }
    if (pKeys->ArrCount > 1) qsort(pKeys->Arr, pKeys->ArrCount, sizeof(ULONG), CompareKeys);
  }
  free(pchList);
  return pKeys;
}

// The code page a value of APP_CODEPAGE names; ulDefault without one (0
// names none).
static ULONG StoredCodepage(HINI hini, PCSZ pszKey, ULONG ulDefault) {
  ULONG ulCp = 0;
  return QueryExact(hini, APP_CODEPAGE, pszKey, &ulCp, sizeof ulCp) && ulCp ? ulCp : ulDefault;
}

// Each stored link goes onto the page of its drive, in stored order, and
// is registered there (one kept in another code page is not); one whose
// drive has no page, or that is damaged, goes aside and is written back at
// close, so that none is lost.
void ReadData(void) {
  HINI hini = PrfOpenProfile(hab, INI_NAME);
  if (hini == NULLHANDLE) return;
  ULONG ulMax = 0;
  if (!QueryExact(hini, APP_DIRS, "max", &ulMax, sizeof ulMax) || ulMax == 0) {
    PrfCloseProfile(hini);
    return;
  }
  ULONG ulProfileCp = StoredCodepage(hini, "cp", 850);
  _Array *pKeys = StoredLinkKeys(hini, ulMax);
  for (ULONG i = 0; pKeys && i < pKeys->ArrCount; i++) {
    ULONG n = *reinterpret_cast<PULONG>(ArrayGet(pKeys, i));
    CHAR szKey[12];
    INI_ITEM item;
    snprintf(szKey, sizeof szKey, "%u", n);
    if (!QueryExact(hini, APP_DIRS, szKey, &item, sizeof item)) continue;
    PlaceStoredLink(&item, StoredCodepage(hini, szKey, ulProfileCp));
  }
  if (pKeys) ArrayKill(pKeys);
  PrfCloseProfile(hini);
}

// A link in another code page than the profile's (ulCp) is marked so.
static void WriteLink(HINI hini, ULONG *pj, const STORED_LINK *link, ULONG ulCp) {
  CHAR szKey[12];
  snprintf(szKey, sizeof szKey, "%u", *pj);
  PrfWriteProfileData(hini, APP_DIRS, szKey, &link->item, sizeof link->item);
  if (link->ulCodepage != ulCp)
    PrfWriteProfileData(hini, APP_CODEPAGE, szKey, &link->ulCodepage, sizeof link->ulCodepage);
  (*pj)++;
}

// A value under a link key that is no link (of another size than a link
// record): the program cannot read it, so it keeps it byte for byte.
typedef struct _INI_RAW {
  ULONG ulKey;
  ULONG cb;
  PBYTE pb;  // owned by the caller of UnreadableLinks
} INI_RAW;

// Every numbered key of "TVFS-Dirs", below "max" or not, whose value is not
// a link record, with its bytes, in key order.
static _Array *UnreadableLinks(HINI hini) {
  _Array *pKeys = StoredLinkKeys(hini, 0xFFFFFFFF);
  _Array *pRaw = ArrayStart(sizeof(INI_RAW));
  for (ULONG i = 0; pKeys && pRaw && i < pKeys->ArrCount; i++) {
    INI_RAW raw = {*reinterpret_cast<PULONG>(ArrayGet(pKeys, i)), 0, nullptr};
    CHAR szKey[12];
    snprintf(szKey, sizeof szKey, "%u", raw.ulKey);
    if (!PrfQueryProfileSize(hini, APP_DIRS, szKey, &raw.cb) || raw.cb == sizeof(INI_ITEM)) continue;
    raw.pb = static_cast<PBYTE>(malloc(raw.cb ? raw.cb : 1));
    ULONG cbRead = raw.cb;
    if (!raw.pb || !PrfQueryProfileData(hini, APP_DIRS, szKey, raw.pb, &cbRead) || cbRead != raw.cb) {
      free(raw.pb);
      continue;
    }
    ArrayAdd(pRaw, &raw);
  }
  if (pKeys) ArrayKill(pKeys);
  return pRaw;
}

static BOOL KeyKeptBy(_Array *pRaw, ULONG ulKey, ULONG ulMax) {
  for (ULONG i = 0; i < pRaw->ArrCount; i++) {
    INI_RAW *raw = reinterpret_cast<INI_RAW *>(ArrayGet(pRaw, i));
    if (raw->ulKey == ulKey && raw->ulKey >= ulMax) return TRUE;
  }
  return FALSE;
}

// The unreadable values end up at or beyond "max", where the reader never
// takes them for links: one that lies there already stays untouched; one
// that a link has just taken the key of moves to the next key that holds
// no other kept value. Nothing is written twice, so nothing multiplies
// from one run to the next. Frees the bytes.
static void PutBackUnreadable(HINI hini, _Array *pRaw, ULONG ulMax) {
  ULONG ulNext = ulMax;
  for (ULONG i = 0; pRaw && i < pRaw->ArrCount; i++) {
    INI_RAW *raw = reinterpret_cast<INI_RAW *>(ArrayGet(pRaw, i));
    if (raw->ulKey < ulMax) {
      while (KeyKeptBy(pRaw, ulNext, ulMax)) ulNext++;
      CHAR szKey[12];
      snprintf(szKey, sizeof szKey, "%u", ulNext++);
      PrfWriteProfileData(hini, APP_DIRS, szKey, raw->pb, raw->cb);
    }
    free(raw->pb);
  }
  if (pRaw) ArrayKill(pRaw);
}

typedef void (*PFNSTOREDLINK)(const STORED_LINK *link, PVOID pv);

// Every link as it is stored, in stored order: the records of the pages in
// page and item order, then the links kept aside.
static void ForEachStoredLink(PFNSTOREDLINK pfn, PVOID pv) {
  for (ULONG i = 0; pNotebook && i < pNotebook->ArrCount; i++) {
    NBPAGE *page = reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, i));
    HWND hwndCnr = WinWindowFromID(page->hwnd, 102);
    MRESULT mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
    while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1)) {
      PCNRITEM r = static_cast<PCNRITEM>(mr);
      STORED_LINK link;
      StoredFromRecord(&link, r);
      pfn(&link, pv);
      mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
    }
  }
  for (ULONG i = 0; pIniAside && i < pIniAside->ArrCount; i++)
    pfn(reinterpret_cast<STORED_LINK *>(ArrayGet(pIniAside, i)), pv);
}

// ---- the profile kept up to date ------------------------------------------------

// Once a second the client's timer compares what WriteData would store of
// the links and the drives with what it stored last, by a fingerprint;
// a difference is written at once. So every change reaches the file within
// about a second, at most one write a second, and a crash or a killed
// process loses no more than that.
static unsigned long long ullStored;  // fingerprint of the last write

static void Mix(unsigned long long *pull, const void *pv, size_t cb) {
  const BYTE *pb = static_cast<const BYTE *>(pv);
  for (size_t i = 0; i < cb; i++) *pull = (*pull ^ pb[i]) * 0x100000001B3ull;  // FNV-1a
}

static void MixLink(const STORED_LINK *link, PVOID pv) {
  Mix(static_cast<unsigned long long *>(pv), &link->item, sizeof link->item);
  Mix(static_cast<unsigned long long *>(pv), &link->ulCodepage, sizeof link->ulCodepage);
}

static unsigned long long StoredStateFingerprint(void) {
  unsigned long long ull = 0xCBF29CE484222325ull;
  ForEachStoredLink(MixLink, &ull);
  for (ULONG n = 0; n < DRIVES; n++) Mix(&ull, &tvfsDrive[n].td, sizeof(TDRIVE));
  return ull;
}

void MarkStored(void) { ullStored = StoredStateFingerprint(); }

void StoreChanges(void) {
  if (StoredStateFingerprint() != ullStored) WriteData();
}

// ---- the close ------------------------------------------------------------------

typedef struct _LINKWRITE {
  HINI hini;
  ULONG j;
  ULONG ulCp;  // the profile's code page
} LINKWRITE;

static void WriteNextLink(const STORED_LINK *link, PVOID pv) {
  LINKWRITE *pw = static_cast<LINKWRITE *>(pv);
  WriteLink(pw->hini, &pw->j, link, pw->ulCp);
}

void WriteData(void) {
  HINI hini = PrfOpenProfile(hab, INI_NAME);
  if (hini == NULLHANDLE) return;
  _Array *pRaw = UnreadableLinks(hini);  // before any key is written
  LINKWRITE w = {hini, 0, ProcessCp()};
  PrfWriteProfileData(hini, APP_CODEPAGE, nullptr, nullptr, 0);  // the marks of the last write go
  ForEachStoredLink(WriteNextLink, &w);
  ULONG j = w.j;
  PrfWriteProfileData(hini, APP_DIRS, "max", &j, sizeof j);
  PrfWriteProfileData(hini, APP_CODEPAGE, "cp", &w.ulCp, sizeof w.ulCp);
  PutBackUnreadable(hini, pRaw, j);
  for (ULONG n = 0; n < DRIVES; n++) {
    CHAR szKey[12];
    snprintf(szKey, sizeof szKey, "%u", n);
    PrfWriteProfileData(hini, APP_DRIVES, szKey, &tvfsDrive[n].td, sizeof(TDRIVE));
  }
  ULONG ulDrives = DRIVES;
  PrfWriteProfileData(hini, APP_DRIVES, "max", &ulDrives, sizeof ulDrives);
  // A file that could not be written is tried again at the next look.
  if (PrfCloseProfile(hini)) MarkStored();
  WinStoreWindowPos("TVFS-Control", "TVFS-Pos", hwndFrame);
}
