// Profiles (PMSHAPI): two-level stores of binary values, application and
// key, kept in files of ZARVEL_HOME.
#pragma once

#include "os2def.h"

// The user profile, OS2.INI in ZARVEL_HOME.
#define HINI_USERPROFILE ((HINI)0xFFFFFFFFUL)
#define HINI_PROFILE ((HINI)0UL)

// The user profile is opened on first use, stays open for the process
// (closing it answers FALSE) and is written to its file after each change.
// HINI_PROFILE reads the user profile and cannot be written.

// A bare name is opened in ZARVEL_HOME; a missing file is an empty profile
// and is created.
// A name with a slash is a path used as given; a missing file is created
// with its directory. NULLHANDLE when the file cannot be read or created,
// or is not a profile (it is then left untouched). A damaged profile opens
// as far as it is sound. Opening a file that is open already gives a second
// handle on the same profile in memory.
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
// Writes a changed profile to its file: a new file beside it, synced and
// renamed over the old one.
BOOL PrfCloseProfile(HINI hini);
// *pulBufferMax: the buffer size on entry, the bytes copied on return.
// A value longer than the buffer: what fits is copied and the answer is
// FALSE. A null key gives the application's key names, a null application
// the application names, each name with its terminator and the list ended
// by one more zero byte.
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                         PULONG pulBufferMax);
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);
// A null pData (or a null key) deletes the key (or the application).
// Deleting the last key of an application deletes the application;
// deleting what is not there answers FALSE. Names are case-sensitive,
// 1 to 65534 bytes; values hold at most 65535 bytes.
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData,
                         ULONG cchDataLen);
