// Where the identity of a file system (UUID, label, type) can be read, in
// the order they are tried:
//   VolumeIdFromDevice     libblkid on the device node, when it can be opened
//   VolumeIdFromUdev       udev's database entry for the device number
//   VolumeIdFromDiskLinks  the by-uuid and by-label links that point at it
// udev takes its values from libblkid, and names its links after them, so
// all three give the same text for the same file system: a user who may
// not open the device learns what root would learn.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarvel::dos {

struct VolumeId {
  std::string uuid;   // as libblkid gives it; empty when the volume has none
  std::string label;  // UTF-8; empty when none
  std::string type;   // libblkid's name, e.g. "ext4"; empty when unknown
};

// The node in /dev of a block device number (libblkid's search); empty when
// there is none.
std::string BlockDeviceNode(dev_t dev);

// libblkid's probe of the superblock. None when the node cannot be opened
// (a user outside group disk) or the probe fails.
std::optional<VolumeId> VolumeIdFromDevice(const std::string &node);

// The udev database entry of block device `dev` (ID_FS_UUID, ID_FS_LABEL,
// ID_FS_TYPE). None when udev keeps no file-system entry for it.
std::optional<VolumeId> VolumeIdFromUdev(dev_t dev);

// The names of the links in `diskDir`/by-uuid and `diskDir`/by-label whose
// target is block device `dev`. None when no link points at it. The type
// stays empty: the links do not tell it.
std::optional<VolumeId> VolumeIdFromDiskLinks(dev_t dev,
                                              const std::filesystem::path &diskDir = "/dev/disk");

// udev writes a character that may not stand in a name or a property as
// \xNN (two hex digits); this is the text with each such escape replaced
// by its byte.
std::string DecodeUdevEscapes(std::string_view text);

}  // namespace zarvel::dos
