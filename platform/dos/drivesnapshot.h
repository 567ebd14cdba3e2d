// What each drive of the drive map shows at a moment: whether a medium is
// there and which one (a simulated medium's name and serial, the mount at a
// path or of a device). Two snapshots differ for a drive exactly when its
// medium came, went or changed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "drives.h"

namespace zarvel::dos {

struct DriveShows {
  DriveKind kind = DriveKind::None;
  bool present = false;
  std::filesystem::path root;
  std::string medium;              // a simulated medium's name
  std::optional<uint32_t> serial;  // a simulated medium's serial
  uint64_t mountId = 0;            // the mount of a path or device drive
  uint64_t mountArrival = 0;       // (for under: drives) when it came
  dev_t dev = 0;
  bool operator==(const DriveShows &) const = default;
};

using DriveSnapshot = std::array<DriveShows, 26>;  // index 0 = A:

// Reads the drive map and looks at every drive in it; letters outside the
// map stay empty. No device is read.
DriveSnapshot TakeDriveSnapshot();

// Bit d set when drive 'A' + d differs between the two.
uint32_t ChangedDrives(const DriveSnapshot &before, const DriveSnapshot &after);

}  // namespace zarvel::dos
