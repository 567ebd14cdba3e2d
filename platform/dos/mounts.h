// The host's mount table (/proc/self/mountinfo), read again only when the
// kernel reports a change, and the volume facts of a mounted file system
// (type, serial number, label), cached for as long as that mount exists.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zarvel::dos {

struct MountInfo {
  uint64_t id = 0;                  // the kernel's mount id
  dev_t dev = 0;                    // device number of the file system
  std::filesystem::path mountPoint;
  std::string fsType;               // host type, e.g. "vfat", "ext4"
  std::string source;               // e.g. "/dev/sr0"
};

// The mount whose mount point is exactly `dir` (the topmost one).
std::optional<MountInfo> MountAt(const std::filesystem::path &dir);
// The mount that holds `path` (the file system a fixed drive lives on).
std::optional<MountInfo> MountHolding(const std::filesystem::path &path);
// The file system mounted below the directory `dir` (a mount point inside
// it, at any depth, never `dir` itself). Of several, the one mounted first
// (the lowest mount id), as it is seen at its mount point (the topmost
// mount there).
std::optional<MountInfo> MountUnder(const std::filesystem::path &dir);
// The topmost mount of the block device `device` (a device node).
std::optional<MountInfo> MountOfDevice(const std::filesystem::path &device);

struct VolumeFacts {
  std::string fsName;                 // "FAT", "CDFS", "EXT4", ...
  std::optional<uint32_t> serial;     // none when the volume has none
  std::string label;                  // UTF-8 as the host gives it
};

// Type, serial and label of a mounted file system. The serial comes from
// libblkid; the result is cached under the mount's id and device, and the
// cache is dropped whenever the mount table changes.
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
