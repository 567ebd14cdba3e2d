// DosQueryFSInfo: the volume serial number and label of a drive.
#include <cstring>

#include "dos.h"
#include "drives.h"

using namespace zarvel::dos;

APIRET DosQueryFSInfo(ULONG ulDrive, ULONG ulInfoLevel, PVOID pBuf, ULONG cbBuf) {
  if (ulDrive > 26) return ERROR_INVALID_DRIVE;
  if (ulInfoLevel != FSIL_VOLSER) return ERROR_INVALID_LEVEL;
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  if (cbBuf < sizeof(FSINFO)) return ERROR_BUFFER_OVERFLOW;

  char letter = ulDrive == 0 ? 'C' : static_cast<char>('A' + ulDrive - 1);
  DriveView drive = ViewDrive(letter);
  if (drive.kind == DriveKind::None) return ERROR_INVALID_DRIVE;
  if (!drive.present) return ERROR_NOT_READY;
  VolumeView vol = ViewVolume(drive);
  if (!vol.serial) return ERROR_NOT_READY;

  FSINFO info;
  std::memset(&info, 0, sizeof info);
  info.ulVSN = *vol.serial;
  info.vol.cch = static_cast<BYTE>(vol.label.size());
  std::memcpy(info.vol.szVolLabel, vol.label.data(), vol.label.size());
  std::memcpy(pBuf, &info, sizeof info);
  return NO_ERROR;
}
