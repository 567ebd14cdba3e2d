// The volume of a drive: file-system name, serial number and label, from
// the simulated medium's file, the TVFS drive or the mount's volume facts.
#include "cp850.h"
#include "drives.h"
#include "tvfsdrive.h"
#include "volume_facts.h"

namespace zarvel::dos {

namespace {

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

}  // namespace zarvel::dos
