// The link and unlink commands: TVLINK.EXE and TVULINK.EXE with their
// argument vectors, paths with blanks in double quotes.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

// A path that holds a blank travels in double quotes; any other as it is.
void QuotePath(PSZ pszDest, PCSZ pszPath) {
  if (strchr(pszPath, ' '))
    snprintf(pszDest, BUFSIZE, "\"%s\"", pszPath);
  else
    snprintf(pszDest, BUFSIZE, "%s", pszPath);
}

static ULONG RunTool(const char *const argv[]) {
  return static_cast<ULONG>(spawnvp(P_WAIT, argv[0], argv));
}

ULONG TVFSLinkDir(ULONG drive, PSZ TVFSDir, PSZ LinkDir, PSZ Param) {
  CHAR szWork[BUFSIZE];
  snprintf(szWork, sizeof szWork, "%c:%s", static_cast<char>(drive), TVFSDir);
  QuotePath(szFullPath, szWork);
  snprintf(szWork, sizeof szWork, "%s", LinkDir);
  QuotePath(szLinkPath, szWork);
  const char *argv[] = {"TVLINK.EXE", Param, szFullPath, szLinkPath, nullptr};
  return RunTool(argv);
}

ULONG TVFSUnlinkDir(ULONG drive, PSZ TVFSDir) {
  CHAR szWork[BUFSIZE];
  snprintf(szWork, sizeof szWork, "%c:%s", static_cast<char>(drive), TVFSDir);
  if (!SearchTVFSDir(drive, TVFSDir)) return 255;
  QuotePath(szFullPath, szWork);
  const char *argv[] = {"TVULINK.EXE", "-d", szFullPath, "*", nullptr};
  return RunTool(argv);
}
