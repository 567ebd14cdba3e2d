// Profiles (PMSHAPI): two-level stores of binary values, application and
// key, kept in files of ZARVEL_HOME.
#pragma once

#include "os2def.h"

// The user profile, OS2.INI in ZARVEL_HOME.
#define HINI_USERPROFILE ((HINI)0xFFFFFFFFUL)
#define HINI_PROFILE ((HINI)0UL)

// A bare name is opened in ZARVEL_HOME; a missing file is an empty profile
// and is created.
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfCloseProfile(HINI hini);
// *pulBufferMax: the buffer size on entry, the bytes copied on return.
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                         PULONG pulBufferMax);
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);
// A null pData (or a null key) deletes the key (or the application).
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData,
                         ULONG cchDataLen);
