// What a drive letter stands for right now: a mounted TVFS drive, a drive
// of the drive map (with or without a medium), or nothing. The internal
// interface through which the rest of the platform reaches drives:
//   ViewDrive      which drive a letter is, whether it has a medium, where
//                  its root is on the host (cheap: no device is read)
//   ViewVolume     its file-system name, volume serial number and label
//   DriveRoot      the host root for file access, or the OS/2 error code
// See also tvfsdrive.h (TvfsIsMounted), simmedia.h (InsertMedium,
// EjectMedium, ListMedia) and dospath.h (DOS paths to host paths).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dos.h"
#include "drivemap.h"
#include "mounts.h"
#include "simmedia.h"

namespace zarvel::dos {

enum class DriveKind { None, Tvfs, Mapped };

struct DriveView {
  char letter = 0;
  DriveKind kind = DriveKind::None;
  bool removable = false;
  bool present = false;              // a medium is there (always for TVFS)
  bool readOnly = false;             // a simulated medium of file system CDFS
  std::filesystem::path root;        // the host directory of L:\ when present
  std::optional<MappedDrive> mapped; // the map's line, for a mapped drive
  std::optional<SimMedium> medium;   // the simulated medium inside
  std::optional<MountInfo> mount;    // the mount of a removable path or device drive
};

// A mounted TVFS drive takes precedence over a line of the map for the same
// letter. Letters outside A to Z (either case) give kind None.
DriveView ViewDrive(char letter);
// The same without looking for a medium: kind, removable, the map's line
// (and for TVFS the root). Cheap: no mount table, no slot file.
DriveView ViewDriveKind(char letter);

struct VolumeView {
  std::string fsName;              // always set for an existing drive
  std::optional<uint32_t> serial;  // none: no medium, or the medium has none
  std::string label;               // the process code page, at most 11 bytes
};

VolumeView ViewVolume(const DriveView &drive);

// The host root of `letter` for file access: NO_ERROR, ERROR_INVALID_DRIVE
// when the letter has no drive, ERROR_NOT_READY when it has no medium.
APIRET DriveRoot(char letter, DriveView &drive);

// True for a removable device that reads optical media (/dev/sr*, or the
// kernel says its type is 5).
bool IsOpticalDevice(const std::filesystem::path &device);

}  // namespace zarvel::dos
