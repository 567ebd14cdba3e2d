// Resolving a drive letter to its current state: TVFS drive, simulated
// drive, path or device of the drive map.
#include "drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "mount_settle.h"
#include "tvfsdrive.h"
#include "underletters.h"

namespace zarvel::dos {

namespace {

bool IsDirectory(const std::filesystem::path &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsOpticalDevice(const std::filesystem::path &device) {
  std::string name = device.filename().string();
  if (name.rfind("sr", 0) == 0 || name.rfind("scd", 0) == 0 || name.rfind("cdrom", 0) == 0 ||
      name.rfind("dvd", 0) == 0)
    return true;
  struct stat st {};
  if (stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  std::ifstream type("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)) + "/device/type");
  int t = -1;
  return type >> t && t == 5;
}

DriveView ViewDriveKind(char letter) {
  DriveView v;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  v.letter = letter;
  if (letter < 'A' || letter > 'Z') return v;

  if (TvfsIsMounted(letter)) {
    v.kind = DriveKind::Tvfs;
    v.present = true;
    v.root = TvfsRoot(letter);
    return v;
  }

  std::shared_ptr<const DriveMap> map = CurrentDriveMap();
  const MappedDrive *m = map->Find(letter);
  if (!m) return v;
  v.kind = DriveKind::Mapped;
  v.mapped = *m;
  v.removable = m->removable;
  return v;
}

DriveView ViewDrive(char letter) {
  DriveView v = ViewDriveKind(letter);
  if (v.kind != DriveKind::Mapped) return v;
  const MappedDrive *m = &*v.mapped;
  letter = v.letter;
  switch (m->source) {
    case DriveSource::Simulated:
      v.medium = MediumInSlot(letter);
      if (v.medium) {
        v.present = true;
        v.root = v.medium->dir;
        std::string fs = !v.medium->fs.empty() ? v.medium->fs
                         : !m->fsOption.empty() ? m->fsOption
                                                : "CDFS";
        v.readOnly = fs == "CDFS";
      }
      break;
    case DriveSource::Device:
    case DriveSource::Under:
      // What is mounted from the device, or the file system below the
      // directory that this letter was given (a stick the desktop mounts
      // under its label); none, and the drive has no medium.
      v.mount = m->source == DriveSource::Device ? MountOfDevice(m->path)
                                                 : MountOfUnderDrive(*CurrentDriveMap(), *m);
      if (!MountSettled(letter, v.mount ? &*v.mount : nullptr)) v.mount.reset();
      if (v.mount) {
        v.present = true;
        v.root = v.mount->mountPoint;
      }
      break;
    case DriveSource::Path:
      if (m->removable) {
        // A removable path drive has a medium while something is mounted
        // exactly there.
        v.mount = MountAt(m->path);
        v.present = v.mount.has_value();
      } else {
        v.present = IsDirectory(m->path);
      }
      if (v.present) v.root = m->path;
      break;
  }
  return v;
}

APIRET DriveRoot(char letter, DriveView &drive) {
  drive = ViewDrive(letter);
  if (drive.kind == DriveKind::None) return ERROR_INVALID_DRIVE;
  if (!drive.present) return ERROR_NOT_READY;
  return NO_ERROR;
}

}  // namespace zarvel::dos
