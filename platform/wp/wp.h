// Workplace Shell (PMWP): window positions kept in the user profile and
// the drive objects of the desktop.
#pragma once

#include "os2def.h"

BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);
BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);
HOBJECT WinQueryObject(PCSZ pszObjectID);
