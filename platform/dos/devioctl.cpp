// DosDevIOCtl: of the disk category only "is the medium removable" (0x20),
// with the drive named by the unit number in the parameter packet.
#include "dos.h"
#include "drives.h"

using namespace zarvel::dos;

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams,
                   ULONG cbParmLenMax, PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax,
                   PULONG pcbDataLen) {
  if (category != IOCTL_DISK) return ERROR_INVALID_CATEGORY;
  if (function != DSK_BLOCKREMOVABLE) return ERROR_INVALID_FUNCTION;
  if (hDevice != static_cast<HFILE>(-1)) return ERROR_INVALID_HANDLE;
  if (!pParams || cbParmLenMax < 2 || !pData || cbDataLenMax < 1) return ERROR_INVALID_PARAMETER;

  BYTE unit = static_cast<const BYTE *>(pParams)[1];
  if (unit > 25) return ERROR_INVALID_DRIVE;
  DriveView drive = ViewDriveKind(static_cast<char>('A' + unit));
  if (drive.kind == DriveKind::None) return ERROR_INVALID_DRIVE;

  static_cast<BYTE *>(pData)[0] = drive.removable ? 0 : 1;
  if (pcbParmLen) *pcbParmLen = 2;
  if (pcbDataLen) *pcbDataLen = 1;
  return NO_ERROR;
}
