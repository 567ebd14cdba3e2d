// ZARVEL's common header: the records every module shares and the routines
// of the main module and its parts. All modules include only this header.
// GLOSSARY.md beside it says what the German names (Setzen, HoleDir, ...) mean.
#pragma once

#include <cstddef>
#include <cstring>

#include "os2.h"
#include "dynarray.h"
#include "keyindex.h"

#define DRIVES 26
#define FIRST_DRIVE 2 // C:
#define NO_DRIVE 255
#define BUFSIZE 1040
#define FSQBUFSIZE 792

// ---- drives (probing and tables) -----------------------------------------
typedef struct _DRIVE {
  LONG nr;           // index of the drive's page in pNotebook, -1 without page
  UCHAR realname[32];// title of the desktop's drive object
  UCHAR pathname[4]; // "E:" for letters with a drive object
  ULONG serno;       // volume serial number last seen, 0 = none
} DRIVE;

typedef struct _TDRIVE {
  BOOL bmounted;
  ULONG ulCachesize;
} TDRIVE;
static_assert(sizeof(TDRIVE) == 8);

typedef struct _TVFSDRIVE {
  ULONG drive;
  BOOL bauto;
  UCHAR fs[10];
  TDRIVE td;
} TVFSDRIVE;

#pragma pack(push, 1)
typedef struct _FSINFOBUFFER {
  ULONG ulVSN;
  VOLUMELABEL vol;
} FSINFOBUFFER;
#pragma pack(pop)
static_assert(sizeof(FSINFOBUFFER) == 17);

// ---- the notebook's drive pages -----------------------------------------
typedef struct _NBPAGE {
  HWND hwnd;
  ULONG ulSeite;
  UCHAR drive;
} NBPAGE;

// ---- link record --------------------------------------------------------
typedef struct _TVLINKPARAM {
  BOOL read;
  BOOL write;
  BOOL subtree;
  BOOL excl;
  BOOL t2t;
  BOOL dir;
  ULONG linkpos;
} TVLINKPARAM;
static_assert(sizeof(TVLINKPARAM) == 28);

// ---- profile: a stored link ----------------------------------------------
typedef struct _INI_ITEM {
  CHAR szTVFSDir[260];
  CHAR szLinkDir[260];
  CHAR szMediaName[257];
  CHAR szParam[32];
  CHAR pad[3];
  ULONG drive;
  ULONG serno;
  TVLINKPARAM tlp;
} INI_ITEM;
static_assert(sizeof(INI_ITEM) == 848);
static_assert(offsetof(INI_ITEM, drive) == 812);
static_assert(offsetof(INI_ITEM, serno) == 816);
static_assert(offsetof(INI_ITEM, tlp) == 820);

// A stored link as the program holds it until it is written back: the
// record and the code page its names are in.
typedef struct _STORED_LINK {
  INI_ITEM item;
  ULONG ulCodepage;
} STORED_LINK;

typedef struct _CNRITEM {
  RECORDCORE rc;
  PSZ pszTVFSDir;
  PSZ pszLinkDir;
  PSZ pszMediaNumber;
  PSZ pszMediaName;
  PSZ pszParam;
  PSZ pszActive;
  ULONG ret;
  CHAR szTVFSDir[260];
  CHAR szLinkDir[260];
  CHAR szMediaName[257];
  CHAR szMediaNumber[32];
  CHAR szParam[32];
  CHAR szActive[2];
  CDATE useDate;
  CTIME useTime;
  ULONG drive;
  ULONG ldrive;
  ULONG serno;
  BOOL bCreated;
  TVLINKPARAM tlp;
  // While bCreated: the TVFS directory and the position the link was made
  // with. Every unlink of this link goes by them, whatever the cells say.
  CHAR szMadeDir[260];
  ULONG ulMadePos;
  // A record kept as stored: its names are in another code page than the
  // process's and do not convert to it, or not into their fields. Its cells
  // show stand-ins (storedcodepage.cpp); it is never registered, linked or
  // edited, and is written back as it was read. 0 for every other record.
  ULONG ulKeptCp;
  INI_ITEM iniKept;
} CNRITEM, *PCNRITEM;

// ---- TVFS-Directory dialog: one level of its directory walk ---------------
#define WALKDEPTH 128
typedef struct _WALKLEVEL {
  HDIR hdir;        // the level's open search
  ULONG pos;        // length of szPath up to and with the level's backslash
  BOOL bHave;       // ffb holds an entry not taken yet
  FILEFINDBUF3 ffb;
} WALKLEVEL;

// ---- link registry --------------------------------------------------------
typedef struct _TVFS_ITEM {
  CHAR szTVFSDir[260];
  ULONG ulDrive;
  BOOL bRemovable;
  ULONG ulCount;
  ULONG LinkDrive;
} TVFS_ITEM;

// The index of pTVFSDirs by drive and name, kept by the registry's
// operations. It describes the table pArr as it stood with cCount entries;
// bReady is FALSE while that table holds one name twice (then the entries
// are walked).
typedef struct _DIRINDEX {
  KEYINDEX ix;
  _Array *pArr;
  ULONG cCount;
  BOOL bBuilt;
  BOOL bReady;
} DIRINDEX;

typedef struct _LINK_ITEM {
  CHAR szLinkDir[260];
  CHAR szTVFSDir[260];
  BOOL bActive;
  ULONG ulDrive;
  PCNRITEM pcnr;
} LINK_ITEM;

// ---- remote list ---------------------------------------------------------
typedef struct _SCREENCNRITEM *PSCREENCNRITEM;
typedef struct _SCREENITEM {
  CHAR TVFSDir[260];
  CHAR LinkDir[260];
  HFILE hf;
  BOOL bOpen;
  ULONG ulTicksLeft;
  USHORT uid;
  PID pid;
  PSCREENCNRITEM psci;
} SCREENITEM;

typedef struct _SCREENCNRITEM {
  RECORDCORE rc;
  PSZ pszUID;
  PSZ pszPID;
  PSZ pszTVFSDir;
  PSZ pszLinkDir;
  CHAR TVFSDir[260];
  CHAR LinkDir[260];
  CHAR cuid[5];
  CHAR cpid[5];
  USHORT uid;
  PID pid;
  HFILE hf;
  BOOL bOpen;
} SCREENCNRITEM;

#include "tv_var.h"

// Copies a text into a field of cb bytes, cut to fit with its terminator.
inline void CopyText(PCHAR dest, size_t cb, PCSZ src) {
  size_t n = strnlen(src, cb - 1);
  memcpy(dest, src, n);
  dest[n] = 0;
}

// The drive index (0 = A:) of a drive letter taken in upper case.
inline ULONG DriveIndex(CHAR c) {
  if (c >= 'a' && c <= 'z') c = static_cast<CHAR>(c - 'a' + 'A');
  return static_cast<ULONG>(static_cast<UCHAR>(c)) - 'A';
}

// ---- application lifecycle (zarvel.cpp) ---------------------------------
int ZarvelMain(void);
MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void WMCreate(HWND hwnd);
void WMClose(HWND hwnd);
void StopThreads(void);
// The shared buffers and the tables, created at start-up, released at close.
void AllocBuffers(void);
void FreeBuffers(void);
void CreateTables(void);
void KillTables(void);
MRESULT EXPENTRY Init_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- drive probing (drives.cpp) ------------------------------------------
BOOL IsRemovable(ULONG drive);
ULONG GetSerialNumber(ULONG drive);
BOOL GetFileSystem(ULONG drive);
LONG MediaChanged(void);
void InitDriveTables(void);
// The volume serial numbers of one tick: every drive is read at most once,
// and what the tick decides it decides on these readings.
typedef struct _TICKSERNO {
  ULONG flRead;  // bit d: drive d was read
  ULONG aulSerno[DRIVES];
} TICKSERNO;
ULONG TickSerialNumber(TICKSERNO *pts, ULONG drive);
LONG TickMediaChanged(TICKSERNO *pts);

// ---- link registry (registry.cpp) ---------------------------------------
void InsertTVFSDir(ULONG drive, PSZ TVFSDir, BOOL bRemovable, ULONG LinkDrive);
void InsertLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PCNRITEM pcnrRec);
void DeleteTVFSDir(ULONG drive, PSZ TVFSDir);
void DeleteLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PCNRITEM pcnrRec);
BOOL SearchTVFSDir(ULONG drive, PSZ TVFSDir);
void ReleaseLinkEntries(PCNRITEM pcnrRec);
void RegisterLink(ULONG drive, PCNRITEM pcnrRec);
BOOL HasLinkEntry(PCNRITEM pcnrRec);
void MoveLinkEntries(ULONG drive, PCNRITEM pcnrRec, PCSZ neu);
BOOL SameTVFSDir(PCSZ pszA, PCSZ pszB);
// A TVFS directory of a drive as SameTVFSDir compares it, as one text: two
// directories of one drive are the same exactly when their keys are equal.
void TVFSDirKey(ULONG drive, PCSZ pszDir, PSZ pszKey, size_t cb);
void KillDirIndex(void);

// ---- link commands (linkcmd.cpp) ----------------------------------------
ULONG TVFSLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PSZ Param);
ULONG TVFSUnlinkDir(ULONG drive, PSZ TVFSDir);
ULONG TVFSUnlinkAll(ULONG drive, PCSZ TVFSDir);
void QuotePath(PSZ pszDest, PCSZ pszPath);
ULONG LinkPosition(PCSZ pszParam);
// The made link of a record: made, unmade, and linked or unlinked with the
// tools, each result shown in the record.
void MarkMade(PCNRITEM pc, PCSZ pszDir, PCSZ pszParam);
void MarkUnmade(PCNRITEM pc, ULONG ret);
ULONG LinkRecord(ULONG drive, PCNRITEM pc);
BOOL UnlinkRecord(PCNRITEM pc);

// ---- media-change monitor (monitor.cpp) ---------------------------------
void DriveTestThread(ULONG threadno);
BOOL MonitorTick(BOOL bTestMedia);
BOOL MountDirs(void);
BOOL TickMountDirs(TICKSERNO *pts);
// drive ALL_DRIVES: every TVFS directory that holds a link, once.
#define ALL_DRIVES 0xFFFFFFFFUL
void UMountDirs(ULONG drive);
void UpdateContainers(void);

// ---- notebook and pages (notebook.cpp) ----------------------------------
// Every page is inserted at the end with a status line and a major tab of
// its own, sized by the notebook.
#define PAGE_STYLE MAKEULONG(BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)
#define PAGE_INSERT MPFROMLONG(PAGE_STYLE)
void TVFS_Init(HWND hwnd);
void TVFS_Size(HWND hwnd, MPARAM mp2);
void CreateScreenPage(HWND hwnd);
void CreateSetupPage(HWND hwnd);
void CreateInfoPage(HWND hwnd);
void CreateNotebookPage(HWND hwnd, UCHAR d, PCSZ t, MPARAM attr);
void DeleteNotebookPage(HWND hwnd, LONG nr);
void DrawPage(HWND hwnd, ULONG i);
ULONG GetDriveFromPage(void);
ULONG GpiQueryStringLength(HPS hps, LONG len, PCSZ psz);
void CenterDialog(HWND hwndParent, HWND hwnd);
void SetSetupStatus(PCSZ pszText);
MRESULT EXPENTRY Seite_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY Info_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- setup page and mounting (setup.cpp) --------------------------------
void MountDrives(void);
void HoleDriveObjects(void);
MRESULT EXPENTRY Setup_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void SetupSetupPage(HWND hwnd);
void SetupControl(HWND hwnd, MPARAM mp1, MPARAM mp2);
// Posted to the Setup page after each pass of the monitor.
#define WM_SETUPREFRESH (WM_USER + 410)
void SetupRefresh(HWND hwnd);
void SetupCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- link records (tv_cont.cpp) ------------------------------------------
void RootTVFSDir(PSZ pszDir, size_t cb);
void FillInRecord(PCNRITEM pci, PCSZ LinkDir, PCSZ TVFSDir, PCSZ MediaName, PCSZ Param,
                  ULONG d, ULONG serno);
// One column of a details view: its title, how it shows and where its
// data lies in the record.
typedef struct _CNRCOLUMN {
  PCSZ pszTitle;
  ULONG flData;
  ULONG offStruct;
} CNRCOLUMN;
void SetupDetailsView(HWND hwndCnr, const CNRCOLUMN *aCols, ULONG cCols, ULONG iLeft, PCSZ pszTitle);
void SetupContainer(HWND hwnd);
PCNRITEM InsertRecord(HWND hwnd, PCSZ LinkDir, PCSZ TVFSDir, PCSZ MediaName, PCSZ Param, ULONG drive,
                      ULONG serno);
// A record kept as stored (CNRITEM's ulKeptCp): read-only, unregistered.
PCNRITEM InsertKeptRecord(HWND hwnd, const STORED_LINK *link);
void TVFSPfad_aendern(ULONG drive, PCNRITEM pc, PCSZ neu, PCSZ alt);

// ---- drag and drop on a drive page (tv_drag.cpp) -------------------------
ULONG AcceptDrive(PCSZ sz);
MRESULT CNDragOver(HWND hwnd, PCNRDRAGINFO p);
ULONG CNDrop(HWND hwnd, PCNRDRAGINFO p);
void TellNoSerial(HWND hwnd, ULONG ulDrives);
void CNInitDrag(HWND hwnd, PCNRDRAGINIT p);
MRESULT DMDiscard(HWND hwnd, PDRAGINFO p);
void CNDeleteKey(HWND hwnd);

// ---- container notifications and in-place editing (tv_edit.cpp) --------
MRESULT ContControl(HWND hwnd, MPARAM mp1, MPARAM mp2);
MRESULT CNReallocPSZ(HWND hwnd, PCNREDITDATA p);
MRESULT CNBeginEdit(HWND hwnd, PCNREDITDATA p);
MRESULT CNEndEdit(HWND hwnd, PCNREDITDATA p);
void CNEnter(HWND hwnd, PNOTIFYRECORDENTER p);

// ---- TVFS-Directory dialog and link parameters (tv_dir.cpp) ---------------
ULONG GetTVFSDir(PCNRITEM pc);
MRESULT EXPENTRY DirWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void Setzen(HWND hwnd, PCNRITEM p);
ULONG Auslesen(HWND hwnd, PCNRITEM p);
void BeginWalk(void);
void EndWalk(void);
BOOL HoleDir(HWND hwnd);
LONG SucheItem(HWND hwnd, PCSZ dir);
void CreateDeleteDir(HWND hwnd, BOOL bDel, PCNRITEM p);
void BuildParam(PSZ pszParam, const TVLINKPARAM *ptlp);

// ---- profile (tv_ini.cpp) ------------------------------------------------
void ReadDrives(void);
void ReadData(void);
void WriteData(void);
// The state as it stands counts as stored; StoreChanges writes the profile
// when the links or the drive settings differ from what was stored last.
// An edit calls it before its record is linked, so that no link is ever
// made whose record a killed run would lose.
void MarkStored(void);
void StoreChanges(void);

// ---- stored links and the drive pages (storedlinks.cpp) -----------------
// A stored link, its names in the code page given, onto the page of its
// drive, or aside.
BOOL StoredLinkIsSound(const INI_ITEM *item);
void PlaceStoredLink(const INI_ITEM *item, ULONG ulCodepage);
void ItemFromRecord(INI_ITEM *item, const CNRITEM *r);
// A record as it is written back: a kept one as it was read.
void StoredFromRecord(STORED_LINK *link, const CNRITEM *r);
// The records of a page leave the registry and go aside; those of a drive
// come back onto its new page.
void SetAsidePageLinks(HWND hwndPage);
void BringBackLinks(HWND hwndPage, ULONG drive);

// ---- the code page of stored links (storedcodepage.cpp) -----------------
ULONG ProcessCp(void);
// The link in the process's code page; FALSE, and the link unchanged, when
// a name has no terminator, does not convert or does not fit its field.
BOOL ConvertStoredLink(STORED_LINK *link);
// The names of a link as the cells of a kept record show them.
void StandInNames(const STORED_LINK *link, INI_ITEM *shown);

// ---- remote list (tv_screen.cpp) -----------------------------------------
MRESULT EXPENTRY Screen_Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void InitScreen(HWND hwnd);
void SetupScreenCnr(HWND hwnd);
void UpdateScreen(ULONG threadno);
