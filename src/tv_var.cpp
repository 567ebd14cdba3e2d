// TV_VAR: the program's global state. Tables and buffers are created at
// start-up and released at close; the per-drive tables start zeroed.
#include "zarvel.h"

HAB hab;
HMQ hmq;
HWND hwndFrame, hwndClient, hwndInit;
HWND hwndNotebook, hwndSetup, hwndScreen, hwndInfo;

_Array *pNotebook;
_Array *pTVFSDirs;
_Array *pLinkDirs;
_Array *pFileList;
_Array *pIniAside;
DIRINDEX dixTVFSDirs;

DRIVE drv2pg[DRIVES];
TVFSDRIVE tvfsDrive[DRIVES];
alignas(4) BYTE fsqBuffer[FSQBUFSIZE];
PFSQBUFFER2 pfsqBuffer = reinterpret_cast<PFSQBUFFER2>(fsqBuffer);
PCHAR fsdname;
PCHAR szFullPath, szLinkPath;
ULONG ulVersion;
BYTE inibuffer[255];

PCNRITEM pcnr;
PCHAR szPath;
WALKLEVEL walk[WALKDEPTH];
ULONG cWalk;

HFILE hfHome;
HMTX hmtx;
HEV hsem, hsemScreen;
HTIMER htimer, htScreen;
TID tid, tidScreen;
std::atomic<BOOL> bStatus, bStatusScreen;
