// Control program calls (DOSCALLS) of the OS/2 personality: errors, system
// information, date and time, beep, semaphores, timers, threads, the file
// system through the drive map, and the synchronous start of a program.
#pragma once

#include "os2def.h"

#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256

// ---- return codes --------------------------------------------------------
#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_ACCESS 12
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_DRIVE 15
#define ERROR_CURRENT_DIRECTORY 16
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_NO_MORE_FILES 18
#define ERROR_NOT_READY 21
#define ERROR_NOT_DOS_DISK 26
#define ERROR_SHARING_VIOLATION 32
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DRIVE_LOCKED 108
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_LEVEL 124
#define ERROR_INVALID_NAME 123
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_ALREADY_ASSIGNED 85
#define ERROR_INVALID_FSD_NAME 252
#define ERROR_TIMEOUT 640
#define ERROR_DUPLICATE_NAME 285
#define ERROR_NOT_OWNER 288
#define ERROR_TOO_MANY_SEM_REQUESTS 291
#define ERROR_SEM_OWNER_DIED 105
#define ERROR_SEM_BUSY 301
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_SEM_NOT_FOUND 187
#define ERROR_INVALID_THREADID 309
#define ERROR_THREAD_NOT_TERMINATED 294
#define ERROR_NO_MORE_SEARCH_HANDLES 113
#define ERROR_TS_NOHANDLE 118
#define ERROR_INVALID_FUNCTION 1
#define ERROR_INVALID_CATEGORY 22

// ---- errors, system information, date and time, beep, sleep ------------
#define FERR_DISABLEHARDERR 0x00000000
#define FERR_ENABLEHARDERR 0x00000001
#define FERR_ENABLEEXCEPTION 0x00000000
#define FERR_DISABLEEXCEPTION 0x00000002

APIRET DosError(ULONG error);

#define QSV_MAX_PATH_LENGTH 1
#define QSV_VERSION_MAJOR 11
#define QSV_VERSION_MINOR 12
#define QSV_VERSION_REVISION 13
#define QSV_MS_COUNT 14
#define QSV_MAX QSV_MS_COUNT

// Fills ulEnd - ulStart + 1 ULONGs. QSV_VERSION_MINOR is 40 unless the
// environment variable ZARVEL_OS2_VERSION names another number.
APIRET DosQuerySysInfo(ULONG ulStart, ULONG ulEnd, PVOID pBuf, ULONG cbBuf);

#define ERROR_CPLIST_TOO_SMALL 473

// The process code page, then the code pages prepared for the process (850
// and 1208), as far as cb bytes hold them; *pcCP says how many bytes were
// filled. ERROR_CPLIST_TOO_SMALL when not all fit, ERROR_INVALID_PARAMETER
// when not even the first one does.
APIRET DosQueryCp(ULONG cb, PULONG arCP, PULONG pcCP);

// A text of code page cpFrom in code page cpTo (850 or 1208 each; a code
// page to itself checks and copies), with its terminator, into the cbOut
// bytes at pszOut. A character that cpTo lacks, or a byte that is no
// character of cpFrom (1208 that is not UTF-8), becomes chSubst; when
// chSubst is 0 it fails the call with ERROR_INVALID_DATA. A result that
// does not fit is never cut: ERROR_BUFFER_OVERFLOW. ERROR_INVALID_PARAMETER
// for another code page, a null text or buffer, or cbOut 0. After an error
// pszOut holds the empty text (when it can hold anything).
APIRET DosConvertText(ULONG cpFrom, PCSZ pszText, ULONG cpTo, CHAR chSubst, PSZ pszOut, ULONG cbOut);

typedef struct _DATETIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;
  UCHAR month;
  USHORT year;
  SHORT timezone;
  UCHAR weekday;
} DATETIME, *PDATETIME;

APIRET DosGetDateTime(PDATETIME pdt);
APIRET DosBeep(ULONG frequency, ULONG duration);
APIRET DosSleep(ULONG msec);

// ---- semaphores -----------------------------------------------------------
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0UL
#define DC_SEM_SHARED 0x01

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState);
APIRET DosOpenEventSem(PCSZ pszName, PHEV phev);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);

// Names ("\SEM32\...") are system-wide: a second process that creates the
// same name gets ERROR_DUPLICATE_NAME and may open it.
APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState);
APIRET DosOpenMutexSem(PCSZ pszName, PHMTX phmtx);
APIRET DosCloseMutexSem(HMTX hmtx);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET DosReleaseMutexSem(HMTX hmtx);
APIRET DosQueryMutexSem(HMTX hmtx, PID *ppid, TID *ptid, PULONG pulCount);

// ---- timers ---------------------------------------------------------------
APIRET DosStartTimer(ULONG msec, HSEM hsem, PHTIMER phtimer);
APIRET DosAsyncTimer(ULONG msec, HSEM hsem, PHTIMER phtimer);
APIRET DosStopTimer(HTIMER htimer);

// ---- threads --------------------------------------------------------------
typedef void (*PFNTHREAD)(ULONG);
#define CREATE_READY 0
#define CREATE_SUSPENDED 1
#define STACK_SPARSE 0
#define STACK_COMMITTED 2
#define DCWW_WAIT 0
#define DCWW_NOWAIT 1

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack);
// *ptid == 0 waits for any thread created by DosCreateThread.
APIRET DosWaitThread(PTID ptid, ULONG option);
// The id of the calling thread: 1 for the first thread that asked.
TID DosQueryCurrentThreadId(void);

// ---- file system, through the drive map ----------------------------------
#define FSIL_ALLOC 1
#define FSIL_VOLSER 2

typedef struct _VOLUMELABEL {
  BYTE cch;
  CHAR szVolLabel[12];
} VOLUMELABEL;

#pragma pack(push, 1)
typedef struct _FSINFO {
  ULONG ulVSN;
  VOLUMELABEL vol;
} FSINFO, *PFSINFO;
#pragma pack(pop)

// ulDrive counts from 1 for A:; 0 is the current drive (C: here).
APIRET DosQueryFSInfo(ULONG ulDrive, ULONG ulInfoLevel, PVOID pBuf, ULONG cbBuf);

#define FSAIL_QUERYNAME 1
#define FSAIL_DEVNUMBER 2
#define FSAIL_DRVNUMBER 3

#define FSAT_CHARDEV 1
#define FSAT_PSEUDODEV 2
#define FSAT_LOCALDRV 3
#define FSAT_REMOTEDRV 4

typedef struct _FSQBUFFER2 {
  USHORT iType;
  USHORT cbName;
  USHORT cbFSDName;
  USHORT cbFSAData;
  UCHAR szName[1];
  UCHAR szFSDName[1];
  UCHAR rgFSAData[1];
} FSQBUFFER2, *PFSQBUFFER2;

APIRET DosQueryFSAttach(PCSZ pszDeviceName, ULONG ulOrdinal, ULONG ulFSAInfoLevel,
                        PFSQBUFFER2 pfsqb, PULONG pcbBuffLength);

#define IOCTL_DISK 0x0008
#define DSK_BLOCKREMOVABLE 0x0020

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams,
                   ULONG cbParmLenMax, PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax,
                   PULONG pcbDataLen);

#define HDIR_SYSTEM ((HDIR)1)
#define HDIR_CREATE ((HDIR)-1)

#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020
#define MUST_HAVE_READONLY (FILE_READONLY << 8)
#define MUST_HAVE_HIDDEN (FILE_HIDDEN << 8)
#define MUST_HAVE_SYSTEM (FILE_SYSTEM << 8)
#define MUST_HAVE_DIRECTORY (FILE_DIRECTORY << 8)
#define MUST_HAVE_ARCHIVED (FILE_ARCHIVED << 8)

#define FIL_STANDARD 1

typedef struct _FDATE {
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7;
} FDATE;

typedef struct _FTIME {
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
} FTIME;

#pragma pack(push, 1)
typedef struct _FILEFINDBUF3 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  UCHAR cchName;
  CHAR achName[CCHMAXPATHCOMP];
} FILEFINDBUF3, *PFILEFINDBUF3;
#pragma pack(pop)

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf,
                    ULONG cbBuf, PULONG pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET DosFindClose(HDIR hDir);

typedef struct _EAOP2 *PEAOP2;
APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2);
APIRET DosDeleteDir(PCSZ pszDir);

// ---- files of the system directory ----------------------------------------
// DosOpen opens files of the system directory ZARVEL_HOME, the directory
// where a bare profile name lives too: the name is a bare file name (no
// drive, no backslash); any other name gives ERROR_PATH_NOT_FOUND. A
// symbolic link in the file's place is refused (ERROR_ACCESS_DENIED).
// Sharing holds between all openers of the file, in this process or
// another: OPEN_SHARE_DENYREADWRITE is exclusive, the other modes admit
// each other; a refused opener gets ERROR_SHARING_VIOLATION and nothing is
// truncated. Files are never inherited by started programs. cbFile,
// ulAttribute and peaop2 are accepted and not used.
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080

#define FILE_EXISTED 1
#define FILE_CREATED 2
#define FILE_TRUNCATED 3

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET DosClose(HFILE hFile);

// FIL_QUERYFULLNAME: the fully qualified name of a file, terminated. A
// drive path gives "L:\PART\..." with "." and ".." resolved; a bare name of
// the system directory gives its host path (in the process code page), the
// only full name it has, for the directory lies on no drive.
#define FIL_QUERYFULLNAME 5
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);

// ---- starting a program ----------------------------------------------------
// The synchronous start of a child program found along PATH (then in lower
// case without ".EXE"). argv[0] is the name; argv[1..] are joined by single
// blanks and that text is cut into the child's words at blanks, a pair of
// double quotes holding blanks together. Result: the exit code, 99 when the
// child ended by a signal, -1 when it could not be started.
#define P_WAIT 0
int spawnvp(int mode, const char *name, const char *const argv[]);
