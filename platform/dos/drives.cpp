// Resolving a drive letter to its current state: TVFS drive, simulated
// drive, path or device of the drive map.
#include "drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "cp850.h"
#include "tvfsdrive.h"

namespace zarvel::dos {

namespace {

bool IsDirectory(const std::filesystem::path &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LabelToCp850(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  // Characters code page 850 lacks become '_'; the label is cut at 11.
  while (i < utf8.size() && out.size() < 11) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    std::optional<std::string> one = Utf8ToCp850(utf8.substr(i, len));
    out += one && one->size() == 1 ? (*one)[0] : '_';
    i += len;
  }
  return out;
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

DriveView ViewDrive(char letter) {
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

  std::shared_ptr<const DriveMap> map = CurrentDriveMap();  // keeps *m alive
  const MappedDrive *m = map->Find(letter);
  if (!m) return v;
  v.kind = DriveKind::Mapped;
  v.mapped = *m;
  v.removable = m->removable;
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
      v.mount = MountOfDevice(m->path);
      if (v.mount) {
        v.present = true;
        v.root = v.mount->mountPoint;
      }
      break;
    case DriveSource::Under:
      // Whatever file system is mounted below the directory (a stick the
      // desktop mounts under its label): none, and the drive has no medium.
      v.mount = MountUnder(m->path);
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

VolumeView ViewVolume(const DriveView &d) {
  VolumeView vol;
  if (d.kind == DriveKind::None) return vol;
  if (d.kind == DriveKind::Tvfs) {
    vol.fsName = "TVFS";
    vol.serial = TvfsSerial(d.letter);
    vol.label = "TVFS";
    return vol;
  }

  const MappedDrive &m = *d.mapped;
  if (m.source == DriveSource::Simulated) {
    if (d.medium) {
      vol.fsName = !d.medium->fs.empty() ? d.medium->fs : !m.fsOption.empty() ? m.fsOption : "CDFS";
      vol.serial = d.medium->serial;
      vol.label = LabelToCp850(d.medium->label);
    } else {
      vol.fsName = !m.fsOption.empty() ? m.fsOption : "CDFS";
    }
    return vol;
  }

  std::optional<MountInfo> mount = d.mount;
  if (!mount && d.present && m.source == DriveSource::Path) mount = MountHolding(d.root);
  if (d.present && mount) {
    VolumeFacts f = FactsOfMount(*mount);
    vol.fsName = f.fsName;
    vol.serial = f.serial;
    vol.label = LabelToCp850(f.label);
    return vol;
  }
  if (!m.fsOption.empty())
    vol.fsName = m.fsOption;
  else if (m.source == DriveSource::Device && IsOpticalDevice(m.path))
    vol.fsName = "CDFS";
  else
    vol.fsName = "UNKNOWN";
  return vol;
}

APIRET DriveRoot(char letter, DriveView &drive) {
  drive = ViewDrive(letter);
  if (drive.kind == DriveKind::None) return ERROR_INVALID_DRIVE;
  if (!drive.present) return ERROR_NOT_READY;
  return NO_ERROR;
}

}  // namespace zarvel::dos
