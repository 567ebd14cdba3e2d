// TV_CONT: the link records that the drive pages' containers show.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

void FillInRecord(PCNRITEM pci, PCSZ LinkDir, PCSZ TVFSDir, PCSZ MediaName, PCSZ Param,
                  ULONG d, ULONG serno) {
  DATETIME dt{};
  DosGetDateTime(&dt);
  pci->serno = serno;
  pci->drive = d;
  pci->ldrive = DriveIndex(LinkDir[0]);
  CopyText(pci->szTVFSDir, sizeof pci->szTVFSDir, TVFSDir);
  CopyText(pci->szLinkDir, sizeof pci->szLinkDir, LinkDir);
  CopyText(pci->szMediaName, sizeof pci->szMediaName, MediaName);
  CopyText(pci->szParam, sizeof pci->szParam, Param);
  strcpy(pci->szActive, " ");
  snprintf(pci->szMediaNumber, sizeof pci->szMediaNumber, "%X", serno);
  pci->useDate.day = dt.day;
  pci->useDate.month = dt.month;
  pci->useDate.year = dt.year;
  pci->useTime.hours = dt.hours;
  pci->useTime.minutes = dt.minutes;
  pci->useTime.seconds = dt.seconds;
  pci->useTime.ucReserved = 0;
  pci->bCreated = FALSE;
  pci->ret = 0;
  pci->pszTVFSDir = pci->szTVFSDir;
  pci->pszLinkDir = pci->szLinkDir;
  pci->pszMediaNumber = pci->szMediaNumber;
  pci->pszMediaName = pci->szMediaName;
  pci->pszParam = pci->szParam;
  pci->pszActive = pci->szActive;
}
