// The link and unlink commands: TVLINK.EXE and TVULINK.EXE with their
// argument vectors, paths with blanks in double quotes.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

// A path that holds a blank travels in double quotes; any other as it is.
// A drive path has at most 259 bytes: the buffer never cuts one.
void QuotePath(PSZ pszDest, PCSZ pszPath) {
  PCSZ pszFormat = strchr(pszPath, ' ') ? "\"%s\"" : "%s";
  snprintf(pszDest, BUFSIZE, pszFormat, pszPath);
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

// The command keeps the letter case in which the caller passed the
// directory; the registry's look-up lower-cases the caller's text.
ULONG TVFSUnlinkDir(ULONG drive, PSZ TVFSDir) {
  CHAR szDir[BUFSIZE];
  CopyText(szDir, sizeof szDir, TVFSDir);
  if (!SearchTVFSDir(drive, TVFSDir)) return 255;
  return TVFSUnlinkAll(drive, szDir);
}

// Everything linked into a TVFS directory, without asking the registry: for
// a directory that holds a made link, whatever name the registry has now.
ULONG TVFSUnlinkAll(ULONG drive, PCSZ TVFSDir) {
  CHAR szWork[BUFSIZE];
  snprintf(szWork, sizeof szWork, "%c:%s", static_cast<char>(drive), TVFSDir);
  QuotePath(szFullPath, szWork);
  const char *argv[] = {"TVULINK.EXE", "-d", szFullPath, "*", nullptr};
  return RunTool(argv);
}

// The position a link is made at: the last word "-#N" of its option string
// (N of one to five digits, at most 65535), with the words cut as the tool
// receives them: blanks and tabs part them, double quotes hold blanks
// together and go. 0 without one, as the tool takes it.
ULONG LinkPosition(PCSZ pszParam) {
  ULONG pos = 0;
  CHAR szWord[BUFSIZE];
  BOOL bQuoted = FALSE;
  for (PCSZ p = pszParam; *p;) {
    ULONG n = 0;
    for (; *p; p++) {
      if (*p == '"') {
        bQuoted = !bQuoted;
        continue;
      }
      if ((*p == ' ' || *p == '\t') && !bQuoted) break;
      if (n < sizeof szWord - 1) szWord[n++] = *p;
    }
    szWord[n] = 0;
    if (*p) p++;
    if (n < 3 || n > 7 || szWord[0] != '-' || szWord[1] != '#') continue;
    ULONG v = 0;
    BOOL bDigits = TRUE;
    for (ULONG k = 2; k < n; k++) {
      if (szWord[k] < '0' || szWord[k] > '9') bDigits = FALSE;
      else v = v * 10 + static_cast<ULONG>(szWord[k] - '0');
    }
    if (bDigits && v <= 65535) pos = v;
  }
  return pos;
}

void MarkMade(PCNRITEM pc, PCSZ pszDir, PCSZ pszParam) {
  pc->ret = 0;
  pc->bCreated = TRUE;
  strcpy(pc->szActive, "*");
  CopyText(pc->szMadeDir, sizeof pc->szMadeDir, pszDir);
  pc->ulMadePos = LinkPosition(pszParam);
}

void MarkUnmade(PCNRITEM pc, ULONG ret) {
  pc->ret = ret;
  pc->bCreated = FALSE;
  strcpy(pc->szActive, " ");
  pc->szMadeDir[0] = 0;
  pc->ulMadePos = 0;
}

// Links the record's link directory into its TVFS directory with its option
// string and shows the outcome: made with "*", or the tool's answer and no
// "*", which the monitor then tries again like any link not made.
ULONG LinkRecord(ULONG drive, PCNRITEM pc) {
  CHAR szDir[sizeof pc->szTVFSDir];
  strcpy(szDir, pc->szTVFSDir);
  ULONG res = TVFSLinkDir(drive, szDir, pc->szLinkDir, pc->szParam);
  if (res == 0)
    MarkMade(pc, szDir, pc->szParam);
  else
    MarkUnmade(pc, res);
  return res;
}

// The answers after which a made link is no longer there: removed, not
// found as it was made, or its drive is no TVFS drive (any more).
static BOOL LinkGone(ULONG res) {
  return res == 0 || res == ERROR_FILE_NOT_FOUND || res == ERROR_INVALID_DRIVE;
}

static BOOL SameLinkDir(PCSZ pszA, PCSZ pszB) {
  return DriveIndex(pszA[0]) == DriveIndex(pszB[0]) && pszA[0] && pszA[1] == ':' && pszB[1] == ':' &&
         SameTVFSDir(pszA + 2, pszB + 2);
}

// TRUE when another record made a link of the same source into the same
// directory, at the same position (bSamePos) or at another one.
static BOOL OtherMadeLinkOfSource(PCNRITEM pc, BOOL bSamePos) {
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++) {
    PCNRITEM r = reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i))->pcnr;
    if (r != pc && r->bCreated && r->drive == pc->drive && (r->ulMadePos == pc->ulMadePos) == bSamePos &&
        SameTVFSDir(r->szMadeDir, pc->szMadeDir) && SameLinkDir(r->szLinkDir, pc->szLinkDir))
      return TRUE;
  }
  return FALSE;
}

// Removes the record's made link, by the directory and position it was made
// with, as the shredder's command: "-d" when the record asks for it, the
// TVFS path, the link directory, the position. TRUE when the link is gone
// (or none was made); FALSE when it may still be there: the record stays
// made and shows the answer.
BOOL UnlinkRecord(PCNRITEM pc) {
  if (!pc->bCreated) return TRUE;
  // Two records that link the same source into the same directory at the
  // same position share one link: it stays for the other.
  if (OtherMadeLinkOfSource(pc, TRUE)) {
    MarkUnmade(pc, 0);
    return TRUE;
  }
  CHAR szWork[BUFSIZE], szLinkPos[16] = "";
  snprintf(szWork, sizeof szWork, "%c:%s", static_cast<char>(pc->drive), pc->szMadeDir);
  QuotePath(szFullPath, szWork);
  QuotePath(szLinkPath, pc->szLinkDir);
  // The position goes along when it is above 0, and also when another link
  // of the source sits in the directory at another position: the tool,
  // without one, takes the first link of that source it finds.
  if (pc->ulMadePos > 0 || OtherMadeLinkOfSource(pc, FALSE)) snprintf(szLinkPos, sizeof szLinkPos, "-#%u", static_cast<unsigned>(pc->ulMadePos));
  const char *argv[] = {"TVULINK.EXE", pc->tlp.dir ? "-d" : "", szFullPath, szLinkPath, szLinkPos, nullptr};
  ULONG res = RunTool(argv);
  if (!LinkGone(res)) {
    pc->ret = res;
    return FALSE;
  }
  MarkUnmade(pc, res);
  return TRUE;
}
