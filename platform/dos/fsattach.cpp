// DosQueryFSAttach: the name of the file system attached to a drive, in the
// FSQBUFFER2 layout.
#include <cstring>
#include <string>

#include "dos.h"
#include "drives.h"

using namespace zarvel::dos;

APIRET DosQueryFSAttach(PCSZ pszDeviceName, ULONG /*ulOrdinal*/, ULONG ulFSAInfoLevel,
                        PFSQBUFFER2 pfsqb, PULONG pcbBuffLength) {
  if (ulFSAInfoLevel != FSAIL_QUERYNAME) return ERROR_INVALID_LEVEL;
  if (!pszDeviceName || !pcbBuffLength || !pfsqb) return ERROR_INVALID_PARAMETER;

  // "E:" names drive E; a trailing backslash is allowed.
  std::string device(pszDeviceName, strnlen(pszDeviceName, 8));
  if (device.size() == 3 && (device[2] == '\\' || device[2] == '/')) device.pop_back();
  if (device.size() != 2 || device[1] != ':') return ERROR_INVALID_DRIVE;
  DriveView drive = ViewDrive(device[0]);
  if (drive.kind == DriveKind::None) return ERROR_INVALID_DRIVE;
  std::string name(1, drive.letter);
  name += ':';
  std::string fsName = ViewVolume(drive).fsName;

  // Four USHORTs, the device name and its zero, the file-system name and its
  // zero, and no file-system data.
  const ULONG header = 4 * sizeof(USHORT);
  const ULONG need = header + static_cast<ULONG>(name.size() + 1 + fsName.size() + 1);
  if (*pcbBuffLength < need) return ERROR_BUFFER_OVERFLOW;

  BYTE *out = reinterpret_cast<BYTE *>(pfsqb);
  USHORT fields[4] = {FSAT_LOCALDRV, static_cast<USHORT>(name.size()),
                      static_cast<USHORT>(fsName.size()), 0};
  std::memcpy(out, fields, header);
  std::memcpy(out + header, name.c_str(), name.size() + 1);
  std::memcpy(out + header + name.size() + 1, fsName.c_str(), fsName.size() + 1);
  *pcbBuffLength = need;
  return NO_ERROR;
}
