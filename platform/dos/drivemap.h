// The drive map ZARVEL_HOME/drives: which letter stands for which host
// directory, simulated drive or device. One letter a line:
//   E:  removable  sim           fs=CDFS   # comment
// kind fixed or removable; source an absolute path (in double quotes when
// it holds blanks), "sim", "dev:/dev/NAME", or "under:DIR" (removable
// only: a file system mounted below DIR; several letters may name the
// same DIR, and each mount below it gets one, see underletters.h); then
// options (fs=NAME).
// When ZARVEL_HOME has no map at all, the first reading writes one that
// describes this machine (drivemap_default.h).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zarvel::dos {

enum class DriveSource { Path, Simulated, Device, Under };

struct MappedDrive {
  char letter = 0;  // 'A' to 'Z'
  bool removable = false;
  DriveSource source = DriveSource::Path;
  std::filesystem::path path;  // the directory, the device node, or the
                               // directory mounts are looked for under
  std::string fsOption;        // fs=NAME, upper case; empty when absent
};

struct DriveMap {
  std::array<std::optional<MappedDrive>, 26> drives;  // index 0 = A:
  const MappedDrive *Find(char letter) const;
};

// Parses a map. Bad lines (unknown letter, unknown kind, missing or
// relative path, a letter given twice, a NUL byte, "fixed" with "under:") are reported on `errors` with
// `fileName` and the line number, and skipped; the other lines count.
DriveMap ParseDriveMap(std::string_view text, std::string_view fileName, std::ostream &errors);

// The map of the current ZARVEL_HOME, read again whenever the file changed
// (checked by a stat per call: inode, size, modification time). When the
// file does not exist, the first call for that home writes the map of this
// machine (WriteDefaultDriveMap) and reads it; a file that is still missing
// is an empty map, and so is one that is no regular file or larger than
// 1 MiB. An existing file is never replaced. Errors go to standard error
// once per reading.
std::shared_ptr<const DriveMap> CurrentDriveMap();

}  // namespace zarvel::dos
