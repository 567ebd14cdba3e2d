// The volume facts of a mounted file system (type, serial number, label),
// cached for as long as the mount table stays the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mounts.h"

namespace zarvel::dos {

struct VolumeFacts {
  std::string fsName;                 // "FAT", "CDFS", "EXT4", ...
  std::optional<uint32_t> serial;     // none when the volume has none
  std::string label;                  // UTF-8 as the host gives it
};

// Type, serial and label of a mounted file system. UUID and label come
// from the first of libblkid on the device, the udev database and the
// /dev/disk links that answers (see volume_id.h); when none does, there is
// no serial. The type is the mount table's, except for a FUSE mount, which
// names none of its own. Never made up from a device number or a path:
// those change from one insertion to the next.
VolumeFacts FactsOfMount(const MountInfo &mount);

// Host file-system type as OS/2 names it: vfat/msdos "FAT", iso9660/udf
// "CDFS", anything else in capitals.
std::string Os2FsName(std::string_view hostType);

// A volume serial number from a libblkid UUID text. FAT-style "XXXX-XXXX"
// is that number; NTFS-style 16 hex digits give their low 32 bits; any
// other text is folded to 32 bits with FNV-1a (offset basis 0x811C9DC5,
// prime 0x01000193, over the bytes of the text), where a result of 0
// becomes 1 so that a volume with a UUID never looks empty.
uint32_t SerialFromUuid(std::string_view uuid);

}  // namespace zarvel::dos
