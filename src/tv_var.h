// TV_VAR: the program's global state, shared by every module.
#pragma once

#include <atomic>

extern HAB hab;
extern HMQ hmq;
extern HWND hwndFrame, hwndClient, hwndInit;
extern HWND hwndNotebook, hwndSetup, hwndScreen, hwndInfo;

extern _Array *pNotebook;  // NBPAGE
extern _Array *pTVFSDirs;  // TVFS_ITEM
extern _Array *pLinkDirs;  // LINK_ITEM
extern _Array *pFileList;  // SCREENITEM
extern _Array *pIniAside;  // STORED_LINK: stored links without a page
extern DIRINDEX dixTVFSDirs;  // pTVFSDirs by drive and name

extern DRIVE drv2pg[DRIVES];
extern TVFSDRIVE tvfsDrive[DRIVES];
extern BYTE fsqBuffer[FSQBUFSIZE];
extern PFSQBUFFER2 pfsqBuffer;
extern PCHAR fsdname;
extern PCHAR szFullPath, szLinkPath;
extern ULONG ulVersion;
extern BYTE inibuffer[255];

// The TVFS-Directory dialog (one at a time): its record, the path buffer
// of its directory walk and the walk's open levels.
extern PCNRITEM pcnr;
extern PCHAR szPath;
extern WALKLEVEL walk[WALKDEPTH];
extern ULONG cWalk;

extern HFILE hfHome;  // ZARVEL.LCK, held open for the run
extern HMTX hmtx;
extern HEV hsem, hsemScreen;
extern HTIMER htimer, htScreen;
extern TID tid, tidScreen;
// Read by the worker threads while the main thread clears them at close.
extern std::atomic<BOOL> bStatus, bStatusScreen;
