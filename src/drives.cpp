// Drive probing: removability, volume serial number, attached file system,
// the first changed medium, and the start-up fill of the drive tables.
#include <cstdio>
#include <cstring>

#include "zarvel.h"

BOOL IsRemovable(ULONG drive) {
  UCHAR parm[2] = {0, static_cast<UCHAR>(drive)};
  UCHAR data = 0;
  ULONG cbParm = sizeof parm, cbData = sizeof data;
  APIRET rc = DosDevIOCtl(static_cast<HFILE>(-1), IOCTL_DISK, DSK_BLOCKREMOVABLE, parm,
                          sizeof parm, &cbParm, &data, sizeof data, &cbData);
  return rc == NO_ERROR && data == 0;
}

ULONG GetSerialNumber(ULONG drive) {
  FSINFOBUFFER buffer{};
  DosError(FERR_DISABLEHARDERR);
  if (DosQueryFSInfo(drive + 1, FSIL_VOLSER, &buffer, sizeof buffer) != NO_ERROR) return 0;
  return buffer.ulVSN;
}

// Copies a file-system name into a drive's fs field; a name longer than the
// field holds is cut (the TVFS test works on the whole name in fsdname).
static void StoreFsName(ULONG drive, PCSZ name) {
  CopyText(reinterpret_cast<PCHAR>(tvfsDrive[drive].fs), sizeof tvfsDrive[drive].fs, name);
}

BOOL GetFileSystem(ULONG drive) {
  CHAR szDevice[3];
  snprintf(szDevice, sizeof szDevice, "%c:", static_cast<char>('A' + drive));
  DosError(FERR_DISABLEHARDERR);
  ULONG cb = FSQBUFSIZE;
  if (DosQueryFSAttach(szDevice, 0, FSAIL_QUERYNAME, pfsqBuffer, &cb) != NO_ERROR) {
    fsdname[0] = 0;
    return FALSE;
  }
  // The file-system name follows the device name and its terminating zero.
  size_t off = offsetof(FSQBUFFER2, szName) + pfsqBuffer->cbName + 1;
  size_t cch = off < FSQBUFSIZE ? strnlen(reinterpret_cast<PCSZ>(fsqBuffer) + off, FSQBUFSIZE - off) : 0;
  if (cch >= BUFSIZE) cch = BUFSIZE - 1;
  memcpy(fsdname, fsqBuffer + off, cch);
  fsdname[cch] = 0;
  StoreFsName(drive, fsdname);
  return strcmp(fsdname, "TVFS") == 0;
}

ULONG TickSerialNumber(TICKSERNO *pts, ULONG drive) {
  if (drive >= DRIVES) return 0;  // no drive: nothing to read
  ULONG bit = 1UL << drive;
  if (!(pts->flRead & bit)) {
    pts->aulSerno[drive] = GetSerialNumber(drive);
    pts->flRead |= bit;
  }
  return pts->aulSerno[drive];
}

// Reads every drive C: to Z:, so that the whole tick sees the media as
// they were at its start; records and reports only the first change.
LONG TickMediaChanged(TICKSERNO *pts) {
  LONG changed = -1;
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    ULONG serno = TickSerialNumber(pts, i);
    if (changed < 0 && serno != drv2pg[i].serno) {
      drv2pg[i].serno = serno;
      changed = static_cast<LONG>(i);
    }
  }
  return changed;
}

LONG MediaChanged(void) {
  TICKSERNO ts{};
  return TickMediaChanged(&ts);
}

void InitDriveTables(void) {
  for (ULONG i = FIRST_DRIVE; i < DRIVES; i++) {
    drv2pg[i].nr = -1;
    drv2pg[i].serno = GetSerialNumber(i);
    tvfsDrive[i].drive = i;
    if (GetFileSystem(i)) tvfsDrive[i].td.bmounted = TRUE;
    StoreFsName(i, fsdname);
  }
}
