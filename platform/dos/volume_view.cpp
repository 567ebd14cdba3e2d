// The volume of a drive: file-system name, serial number and label, from
// the simulated medium's file, the TVFS drive or the mount's volume facts.
#include "codepage.h"
#include "drives.h"
#include "tvfsdrive.h"
#include "volume_facts.h"

namespace zarvel::dos {

namespace {

// A volume label holds at most 11 bytes: characters the process code page
// lacks become '_', and the label ends before a character that would not
// fit whole.
std::string LabelOf(std::string_view utf8) {
  std::string label = Utf8ToTextShown(utf8, '_');
  label.resize(CutAtCharacter(label, 11));
  return label;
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
      vol.label = LabelOf(d.medium->label);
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
    vol.label = LabelOf(f.label);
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
