// The drive map ZARVEL_HOME/drives: which letter stands for which host
// directory, simulated drive or device. One letter a line:
//   E:  removable  sim           fs=CDFS   # comment
// kind fixed or removable; source an absolute path (in double quotes when
// it holds blanks), "sim", or "dev:/dev/NAME"; then options (fs=NAME).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zarvel::dos {

enum class DriveSource { Path, Simulated, Device };

struct MappedDrive {
  char letter = 0;  // 'A' to 'Z'
  bool removable = false;
  DriveSource source = DriveSource::Path;
  std::filesystem::path path;  // the directory, or the device node
  std::string fsOption;        // fs=NAME, upper case; empty when absent
};

struct DriveMap {
  std::array<std::optional<MappedDrive>, 26> drives;  // index 0 = A:
  const MappedDrive *Find(char letter) const;
};

// Parses a map. Bad lines (unknown letter, unknown kind, missing or
// relative path, a letter given twice, a NUL byte) are reported on `errors` with
// `fileName` and the line number, and skipped; the other lines count.
DriveMap ParseDriveMap(std::string_view text, std::string_view fileName, std::ostream &errors);

// The map of the current ZARVEL_HOME, read again whenever the file changed
// (checked by a stat per call: inode, size, modification time). A missing
// file is an empty map; so is one that is no regular file or larger than
// 1 MiB. Errors go to standard error once per reading.
std::shared_ptr<const DriveMap> CurrentDriveMap();

}  // namespace zarvel::dos
